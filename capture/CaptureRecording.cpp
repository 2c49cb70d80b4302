/*
 * Creates the filters a recording needs and checks the room left for it. Containers 0 and 1 come
 * from COM, 2 and 3 from MakeOwnMuxer, which also makes the WAV writer and the buffer filter.
 * OpenCaptureSink then takes a multiplexer and gives back the filter that holds the output file's
 * name. The creating functions empty their output pointer first, so a failure leaves no filter
 * from an earlier call.
 */
#include "capture/CaptureRecording.h"

#include "filters/audio/switcher/BufferFilter.h"
#include "filters/internal/dsm/DSMMuxer.h"
#include "filters/internal/matroska/MatroskaMuxer.h"
#include "filters/internal/writers/WavDestFilter.h"
#include "platform/dshow/captureif.h"
#include "platform/fs/fileapi.h"

namespace {

// A muxer of the player's own, held by its interface.
template <class Muxer>
HRESULT MakeOwnMuxer(ATL::CComPtr<IBaseFilter>& mux) {
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) Muxer(nullptr, &hr);
  if (!filter) return E_OUTOFMEMORY;
  // A new filter starts with a count of 0. This reference keeps it alive during the query, and the
  // release below deletes it unless mux has taken its own.
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&mux));
  filter->NonDelegatingRelease();
  return hr;
}

}  // namespace

HRESULT CreateCaptureMultiplexer(int fileFormat, ATL::CComPtr<IBaseFilter>& mux) {
  mux.Release();
  switch (fileFormat) {
    case 0:
      return mux.CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER);
    case 1:
      return mux.CoCreateInstance(CLSID_OggMux, nullptr, CLSCTX_INPROC_SERVER);
    case 2:
      return MakeOwnMuxer<CMatroskaMuxerFilter>(mux);
    case 3:
      return MakeOwnMuxer<CDSMMuxerFilter>(mux);
    default:
      return E_INVALIDARG;
  }
}

HRESULT CreateCaptureWavWriter(ATL::CComPtr<IBaseFilter>& mux) {
  mux.Release();
  return MakeOwnMuxer<CWavDestFilter>(mux);
}

HRESULT CreateCaptureBufferFilter(int buffers, int priority, ATL::CComPtr<IBaseFilter>& buffer) {
  buffer.Release();
  const HRESULT hr = MakeOwnMuxer<CBufferFilter>(buffer);
  if (FAILED(hr)) return hr;
  // Without IBufferFilter the filter is still returned, with its own settings.
  if (ATL::CComQIPtr<IBufferFilter> control = buffer.p) {
    control->SetBufferCount(buffers);
    // Before a connection the queue has no thread yet: the answer is ignored.
    control->SetQueuePriority(priority);
  }
  return S_OK;
}

HRESULT OpenCaptureSink(IBaseFilter* mux, const CString& fileName, ATL::CComPtr<IBaseFilter>& sink) {
  sink.Release();
  if (!mux) return E_POINTER;
  ATL::CComPtr<IBaseFilter> filter;
  ATL::CComPtr<IFileSinkFilter2> sink2;
  if (SUCCEEDED(mux->QueryInterface(&sink2))) {
    filter = mux;
  } else {
    HRESULT hr = filter.CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = filter->QueryInterface(&sink2))) return hr;
  }
  HRESULT hr = sink2->SetFileName(static_cast<LPCWSTR>(fileName), nullptr);
  if (SUCCEEDED(hr)) hr = sink2->SetMode(AM_FILE_OVERWRITE);
  if (FAILED(hr)) return hr;
  // Set last, so a refused name or mode leaves sink empty.
  sink = filter;
  return S_OK;
}

bool CaptureDiskNearlyFull(const CString& fileName, ULONGLONG minimum) {
  const int slash = std::max(fileName.ReverseFind(L'\\'), fileName.ReverseFind(L'/'));
  // "D:\clip.avi" asks about "D:\" and a bare name about the current folder.
  const CString folder = slash >= 0 ? fileName.Left(slash + 1) : CString(L".");
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(folder, &free, nullptr, nullptr)) return false;
  return free.QuadPart < minimum;
}
