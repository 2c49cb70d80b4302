// What the transform's tests share: test signals, the engine run directly as
// the reference, registry settings, the log file and a small graph runner.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TransformTestFilters.h"
#include "matrix/engine/MatrixEngine.h"
#include "matrix/engine/MusicOutputStage.h"
#include "matrix/filters/common/tests/TestSupport.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/mmreg.h"
#include "platform/registry/winreg.h"

namespace transformtest {

// A stereo signal whose channels differ in level and phase, so that every
// matrix mode steers, with a little deterministic noise.
inline std::vector<double> TestSignal(std::size_t frames, DWORD rate) {
  std::vector<double> out(frames * 2);
  std::uint32_t noise = 12345;
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    out[2 * f] = 0.45 * std::sin(2 * M_PI * 440.0 * t) + 0.2 * std::sin(2 * M_PI * 97.0 * t) + n;
    out[2 * f + 1] = 0.3 * std::sin(2 * M_PI * 440.0 * t + 1.9) - 0.25 * std::sin(2 * M_PI * 97.0 * t) - n;
  }
  return out;
}

// The signal as the bytes of `bits`-bit integers or 32-bit floats, cut into
// chunks of `chunkFrames` frames.
inline std::vector<std::vector<BYTE>> Encode(const std::vector<double>& signal, WORD formatTag, WORD bits,
                                             std::size_t chunkFrames) {
  const std::size_t frames = signal.size() / 2;
  const std::size_t bytesPerSample = bits / 8;
  std::vector<std::vector<BYTE>> chunks;
  for (std::size_t start = 0; start < frames; start += chunkFrames) {
    const std::size_t count = std::min(chunkFrames, frames - start);
    std::vector<BYTE> chunk(count * 2 * bytesPerSample);
    for (std::size_t i = 0; i < count * 2; ++i) {
      const double v = signal[start * 2 + i];
      BYTE* p = chunk.data() + i * bytesPerSample;
      if (formatTag == WAVE_FORMAT_IEEE_FLOAT) {
        const float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
      } else {
        const std::int32_t full = static_cast<std::int32_t>(std::lround(v * ((1 << (bits - 1)) - 1)));
        for (std::size_t b = 0; b < bytesPerSample; ++b) p[b] = static_cast<BYTE>(full >> (8 * b));
      }
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// The input chunk as the engine sees it: integers scaled by 2^-(bits-1).
inline std::vector<float> Decode(const std::vector<BYTE>& chunk, WORD formatTag, WORD bits) {
  const std::size_t bytesPerSample = bits / 8;
  std::vector<float> out(chunk.size() / bytesPerSample);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const BYTE* p = chunk.data() + i * bytesPerSample;
    if (formatTag == WAVE_FORMAT_IEEE_FLOAT) {
      std::memcpy(&out[i], p, 4);
    } else if (bits == 16) {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    } else {
      std::int32_t v = p[0] | (p[1] << 8) | (static_cast<std::int32_t>(static_cast<std::int8_t>(p[2])) << 16);
      out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
    }
  }
  return out;
}

struct ReferenceSettings {
  std::uint8_t mode = 0;
  std::size_t switchAtChunk = SIZE_MAX;  // the requested mode changes before this chunk
  std::uint8_t switchTo = 0;
  quormatrix::BassManagementConfig bass;
  bool musicOn = false;
  int rearGainDb = 3;
  bool headroomOn = true;
  bool widthReduction = false;
};

struct ReferenceRun {
  std::vector<float> output;
  std::uint8_t firstMode = 0, lastMode = 0;
};

// The engine and the music stage run directly on the chunks, as a host does.
inline ReferenceRun RunReference(const std::vector<std::vector<BYTE>>& chunks, WORD formatTag, WORD bits, DWORD rate,
                                 const ReferenceSettings& settings) {
  quormatrix::MatrixEngine engine(48000);
  quormatrix::MusicOutputStage music;
  EXPECT_TRUE(engine.SetSampleRate(rate, settings.bass));
  engine.SetPl1Steering(true);
  engine.SetWidthReduction(settings.widthReduction);
  engine.SetRequestedMode(settings.mode);
  music.Initialise(rate, settings.musicOn, settings.rearGainDb, settings.headroomOn);
  ReferenceRun run;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i == settings.switchAtChunk) engine.SetRequestedMode(settings.switchTo);
    std::vector<float> in = Decode(chunks[i], formatTag, bits);
    std::vector<float> out(in.size() / 2 * 6);
    EXPECT_TRUE(engine.Process(in.data(), in.size() / 2, out.data()));
    music.Apply(out.data(), in.size() / 2, engine.CurrentMode());
    if (i == 0) run.firstMode = engine.CurrentMode();
    run.lastMode = engine.CurrentMode();
    run.output.insert(run.output.end(), out.begin(), out.end());
  }
  return run;
}

inline bool BitEqual(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

using matrixtest::ClearMatrixSettings;
using matrixtest::ReadTempFile;
using matrixtest::RemoveTempFile;
using matrixtest::SetMatrixDword;
using matrixtest::SetMatrixString;
using matrixtest::TempFolder;

// A graph of source → transform → recorder, run to its end.
class GraphRun {
 public:
  GraphRun() {
    qmv::platform::RegisterFilterGraphClasses();
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    control = CComQIPtr<IMediaControl>(graph);
    events = CComQIPtr<IMediaEventEx>(graph);
  }
  ~GraphRun() {
    if (source) source->Unhold();  // a held-back source must not block the stop
    if (control) control->Stop();
  }

  // Builds the graph; false (with a failure recorded) when a step fails.
  bool Build(StereoSource* src, IBaseFilter* transform, FloatRecorder* rec) {
    source = src;
    recorder = rec;
    holders[0] = src;
    holders[1] = transform;
    holders[2] = rec;
    CComQIPtr<IMediaFilter> mediaFilter(graph);
    // No clock: the recorder takes every sample as it comes.
    EXPECT_EQ(S_OK, mediaFilter->SetSyncSource(nullptr));
    EXPECT_EQ(S_OK, graph->AddFilter(src, L"Source"));
    EXPECT_EQ(S_OK, graph->AddFilter(transform, L"Quor-Matrix"));
    EXPECT_EQ(S_OK, graph->AddFilter(rec, L"Recorder"));
    IPin* out = src->GetPin(0);
    CComPtr<IPin> in, transformOut;
    CComPtr<IEnumPins> pins;
    transform->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_DIRECTION direction;
      pin->QueryDirection(&direction);
      if (direction == PINDIR_INPUT)
        in = pin;
      else
        transformOut = pin;
      pin->Release();
    }
    const HRESULT first = graph->ConnectDirect(out, in, nullptr);
    const HRESULT second = graph->ConnectDirect(transformOut, rec->GetPin(0), nullptr);
    EXPECT_EQ(S_OK, first);
    EXPECT_EQ(S_OK, second);
    return first == S_OK && second == S_OK;
  }

  // Runs until the stream completes (or aborts); the event that ended it.
  LONG RunToEnd(LONG_PTR* param1 = nullptr) {
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    return WaitForEnd(param1);
  }

  LONG WaitForEnd(LONG_PTR* param1 = nullptr) {
    for (int i = 0; i < 1000; ++i) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&code, &p1, &p2, 10000) != S_OK) return 0;
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        if (param1) *param1 = p1;
        return code;
      }
    }
    return 0;
  }

  // Declared first so that the graph goes before the filters it holds.
  CComPtr<IBaseFilter> holders[3];
  CComPtr<IGraphBuilder> graph;
  CComQIPtr<IMediaControl> control;
  CComQIPtr<IMediaEventEx> events;
  StereoSource* source = nullptr;
  FloatRecorder* recorder = nullptr;
};

}  // namespace transformtest
