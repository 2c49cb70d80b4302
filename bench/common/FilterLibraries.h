// What the graph benchmarks share: registering a filter library as regsvr32
// does, and a filter's first pin of a direction.
#pragma once

#include <chrono>
#include <thread>

#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/FilterPins.h"

namespace qmv::bench {

// Loads the library and calls its DllRegisterServer.
inline HRESULT RegisterLibrary(const char* path) {
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(path).c_str());
  if (!module) return E_FAIL;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

using qmv::testing::FirstPin;

// Seconds from `start` until the virtual endpoint has recorded a frame, or -1
// after 30 s.
inline double SecondsUntilFirstVirtualFrame(const wchar_t* endpoint, std::chrono::steady_clock::time_point start) {
  auto since = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  qmv::platform::audio::VirtualRecording recording;
  while (since() < 30) {
    if (qmv::platform::audio::VirtualEndpointRecording(endpoint, &recording) && recording.frames > 0) return since();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return -1;
}

}  // namespace qmv::bench
