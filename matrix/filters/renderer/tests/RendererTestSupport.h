// What the renderer's tests and the matrix chain tests share: virtual
// endpoints, the renderer created by class identifier from its library, a
// push source of 5.1 float, a graph that connects and runs them, and the
// renderer's log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/audio/VirtualEndpoints.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dshow.h"
#include "platform/testing/FilterTestGraph.h"

namespace qmv::matrixtest {

// Makes `text` this process's endpoint description and loads it.
void UseEndpoints(const std::string& text);
// One fast, recording endpoint description; `extra` lines are appended.
std::string FastEndpoint(const std::string& id, const std::string& extra);

// Registers Quor-Matrix-Renderer through its DllRegisterServer (once per
// registry folder, so once per test of a process) and answers the HRESULT
// of that call.
HRESULT RegisterRendererLibrary();
// Calls an export without arguments (DllRegisterServer,
// DllUnregisterServer, DllCanUnloadNow) of the filter library at `path`,
// loading it once.
HRESULT CallLibraryExport(const std::string& path, const char* name);
// The same for Quor-Matrix-Renderer.
HRESULT CallRendererExport(const char* name);
// The renderer, created by class identifier.
CComPtr<IBaseFilter> CreateRenderer();

// Deterministic 5.1 float frames, some beyond full scale.
std::vector<float> TestFrames(size_t frames, unsigned seed);

// A push source of the given 5.1 float frames at `rate`, `perSample` frames
// to a sample. `beforeEnd` runs on the worker just before the end of the
// stream is delivered.
class MatrixFloatSource : public CSource {
 public:
  MatrixFloatSource(std::vector<float> frames, DWORD rate, size_t perSample);
  std::function<void()> beforeEnd;
  // When not negative, the first sample claims this many bytes.
  long firstSampleBytes = -1;
  // When set, the second sample carries the stream's media type again.
  bool typeOnSecondSample = false;
  // The source's media type: extensible 5.1 float, side mask.
  static WAVEFORMATEXTENSIBLE Format(DWORD rate);
};

// A graph holding a source and the renderer.
struct TestGraph : qmv::testing::FilterTestGraph {
  // Connect, then Run (S_FALSE while the renderer has no data yet).
  HRESULT Start(IBaseFilter* source, IBaseFilter* renderer);
  // Once the endpoint `id` has played something, pauses the graph and
  // answers how many frames it had played then (0 when it never played).
  UINT64 PauseOnceItPlays(const std::wstring& id, DWORD timeoutMs);
};

// The renderer's log so far ("" when there is none).
std::string ReadRendererLog();
// How many lines of `log` contain `text`.
size_t CountLines(const std::string& log, const std::string& text);

// What an endpoint has played.
platform::audio::VirtualRecording Recording(const std::wstring& id);

}  // namespace qmv::matrixtest
