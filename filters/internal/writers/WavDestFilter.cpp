/*
 * Turns audio samples into the bytes of a WAV file and restamps each one with its place in that
 * file. StartStreaming fixes the header size and clears the data count, and both numbers are
 * shared by the methods that follow. For each sample, Receive runs the base class, which calls
 * Transform to copy the bytes, stamp the range and raise the count. StopStreaming builds the
 * header from the final count, so it needs both pins still connected and has to come after the
 * last sample.
 */
#include "filters/internal/writers/WavDestFilter.h"

#include <cstring>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objidl.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

CWavDestOutputPin::CWavDestOutputPin(CTransformFilter* pFilter, HRESULT* phr)
    : CTransformOutputPin(L"WavDest output pin", pFilter, phr, L"Out") {}

HRESULT CWavDestOutputPin::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Stream && pmt->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

CWavDestFilter::CWavDestFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(L"WavDest", pUnk, CLSID_WavDest) {
  HRESULT hr = S_OK;
  auto* out = new CWavDestOutputPin(this, &hr);
  // A pin whose constructor reports an error is deleted before it reaches its member, so m_pOutput
  // and m_pInput hold only pins built without one.
  if (FAILED(hr)) {
    delete out;
    if (phr) *phr = hr;
    return;
  }
  m_pOutput = out;
  auto* in = new CTransformInputPin(L"WavDest input pin", this, &hr, L"In");
  if (FAILED(hr)) {
    delete in;
    if (phr) *phr = hr;
    return;
  }
  m_pInput = in;
}

HRESULT CWavDestFilter::CheckInputType(const CMediaType* mtIn) {
  return mtIn->formattype == FORMAT_WaveFormatEx ? S_OK : S_FALSE;
}

HRESULT CWavDestFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) { return CheckInputType(mtIn); }

HRESULT CWavDestFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  // Only position 0 has a type. The answer for other positions is a success code, so callers must
  // compare it and not just test for failure.
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->majortype = MEDIATYPE_Stream;
  pMediaType->subtype = MEDIASUBTYPE_WAVE;
  return S_OK;
}

HRESULT CWavDestFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  CComPtr<IMemAllocator> inputAllocator;
  HRESULT hr = m_pInput->GetAllocator(&inputAllocator);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES input{};
  hr = inputAllocator->GetProperties(&input);
  if (FAILED(hr)) return hr;
  pProperties->cBuffers = 1;
  pProperties->cbAlign = 1;
  // The copy keeps the length, so an output buffer the size of the input's holds any sample that
  // fits its own buffer.
  pProperties->cbBuffer = input.cbBuffer;
  return SetAllocatorPropertiesChecked(pAlloc, pProperties, true);
}

HRESULT CWavDestFilter::StartStreaming() {
  m_cbWavData = 0;
  // The 28 bytes are 12 for RIFF, its size and WAVE, 8 for the head of the format chunk and 8 for
  // the head of the data chunk. A format block of 16 bytes gives 44, one of 18 gives 46.
  m_cbHeader = m_pInput->CurrentMediaType().cbFormat + 28;
  return S_OK;
}

HRESULT CWavDestFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE *src = nullptr, *dst = nullptr;
  pIn->GetPointer(&src);
  pOut->GetPointer(&dst);
  LONG length = pIn->GetActualDataLength();
  // Never past the output buffer.
  if (length > pOut->GetSize()) return E_FAIL;
  std::memcpy(dst, src, static_cast<size_t>(length));
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(pIn->GetTime(&start, &stop))) pOut->SetTime(&start, &stop);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (SUCCEEDED(pIn->GetMediaTime(&mediaStart, &mediaStop))) pOut->SetMediaTime(&mediaStart, &mediaStop);
  AM_MEDIA_TYPE* type = nullptr;
  if (pIn->GetMediaType(&type) == S_OK) {
    pOut->SetMediaType(type);
    DeleteMediaType(type);
  }
  pOut->SetActualDataLength(length);

  ULONG n = static_cast<ULONG>(pOut->GetActualDataLength());
  // Summed in 64 bits because the sizes in a RIFF header have only 32, and a wrapped sum would
  // pass the test.
  if (static_cast<ULONGLONG>(m_cbHeader) + m_cbWavData + n > 0xFFFFFFFFULL) return E_FAIL;
  REFERENCE_TIME fileStart = static_cast<REFERENCE_TIME>(m_cbHeader) + m_cbWavData;
  REFERENCE_TIME fileStop = fileStart + n;
  // Replaces the times copied from the input. With a 46-byte header and samples of 400 bytes, the
  // first gets 46 to 446 and the second 446 to 846.
  pOut->SetTime(&fileStart, &fileStop);
  m_cbWavData += n;
  return S_OK;
}

HRESULT CWavDestFilter::Receive(IMediaSample* pSample) {
  // Transform raises the count before the sample is delivered, so the old value is kept to undo
  // that. S_FALSE undoes it too.
  ULONG before = m_cbWavData;
  HRESULT hr = CTransformFilter::Receive(pSample);
  // Only data that went downstream counts.
  if (hr != S_OK) m_cbWavData = before;
  return hr;
}

HRESULT CWavDestFilter::StopStreaming() {
  IPin* downstream = m_pOutput->GetConnected();
  if (!downstream) return E_NOINTERFACE;
  CComPtr<IStream> stream;
  HRESULT hr = downstream->QueryInterface(__uuidof(IStream), reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;

  const CMediaType& mt = m_pInput->CurrentMediaType();
  std::vector<BYTE> header(m_cbHeader);
  auto put32 = [&](size_t at, ULONG v) {
    for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
  };
  std::memcpy(&header[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 46 of header and 1600 of data give 1638.
  put32(4, m_cbHeader + m_cbWavData - 8);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  put32(16, mt.cbFormat);
  if (mt.cbFormat) std::memcpy(&header[20], mt.pbFormat, mt.cbFormat);
  // The format block starts at 20, so with 18 bytes of it the tag is at 38, the data size at 42
  // and the audio at 46.
  std::memcpy(&header[20 + mt.cbFormat], "data", 4);
  put32(24 + mt.cbFormat, m_cbWavData);

  LARGE_INTEGER zero{};
  hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return stream->Write(header.data(), static_cast<ULONG>(header.size()), nullptr);
}
