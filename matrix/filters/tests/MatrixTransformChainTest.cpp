// Quor-Matrix between a stereo source of the tests' own and
// Quor-Matrix-Renderer, both libraries created through COM: the endpoint
// plays what the engine and the music stage compute on the same input, and
// a mode change under a playing stream crossfades from the change on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "RendererTestSupport.h"
#include "TransformTestSupport.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"

namespace {

namespace mt = qmv::matrixtest;
namespace tt = transformtest;

using qmv::testing::kGenerousMs;

CComPtr<IBaseFilter> CreateTransform() {
  EXPECT_EQ(mt::CallLibraryExport(QMV_QUOR_MATRIX_AX, "DllRegisterServer"), S_OK);
  CComPtr<IBaseFilter> transform;
  EXPECT_EQ(CoCreateInstance(CLSID_QuorMatrixTransform, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&transform)),
            S_OK);
  return transform;
}

// A filter's pins in its own order (a transform's input comes first).
std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> out;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return out;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) out.push_back(pin);
  return out;
}

// source → Quor-Matrix → renderer, connected pin to pin.
struct TransformChain {
  CComPtr<IBaseFilter> source, transform, renderer;
  mt::TestGraph g;

  HRESULT Connect() {
    HRESULT hr = g.graph->AddFilter(transform, L"Quor-Matrix");
    if (FAILED(hr)) return hr;
    hr = g.graph->AddFilter(source, L"Source");
    if (FAILED(hr)) return hr;
    hr = g.graph->AddFilter(renderer, L"Renderer");
    if (FAILED(hr)) return hr;
    const auto sourcePins = Pins(source), transformPins = Pins(transform), rendererPins = Pins(renderer);
    if (sourcePins.size() != 1 || transformPins.size() != 2 || rendererPins.size() != 1) return E_FAIL;
    hr = g.graph->ConnectDirect(sourcePins[0], transformPins[0], nullptr);
    if (FAILED(hr)) return hr;
    return g.graph->ConnectDirect(transformPins[1], rendererPins[0], nullptr);
  }
};

std::vector<BYTE> FloatBytes(const float* data, size_t count) {
  std::vector<BYTE> out(count * sizeof(float));
  std::memcpy(out.data(), data, out.size());
  return out;
}

struct TransformCase {
  const char* name;
  WORD tag, bits;
  DWORD rate;
  UINT mode;
};

}  // namespace

TEST(MatrixTransformChain, PlaysAsTheEngineAndMusicStageCompute) {
  const TransformCase cases[] = {
      {"16 bit pl2", WAVE_FORMAT_PCM, 16, 48000, 2},
      {"24 bit sq", WAVE_FORMAT_PCM, 24, 48000, 3},
      {"float surround at 96 kHz", WAVE_FORMAT_IEEE_FLOAT, 32, 96000, 5},
      {"16 bit bypass", WAVE_FORMAT_PCM, 16, 48000, 0},
  };
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.name);
    mt::UseEndpoints(mt::FastEndpoint("tchain", "exclusive = float32\nrates = " + std::to_string(c.rate)));
    const size_t frames = 5 * 3000 + 1234;
    const auto chunks = tt::Encode(tt::TestSignal(frames, c.rate), c.tag, c.bits, 3000);
    tt::ReferenceSettings settings;
    settings.mode = static_cast<std::uint8_t>(c.mode);
    const tt::ReferenceRun expected = tt::RunReference(chunks, c.tag, c.bits, c.rate, settings);
    ASSERT_EQ(expected.output.size(), frames * 6);

    TransformChain chain;
    chain.source = new tt::StereoSource(tt::StereoType(c.tag, c.bits, c.rate), chunks);
    chain.transform = CreateTransform();
    chain.renderer = mt::CreateRenderer();
    ASSERT_TRUE(chain.transform && chain.renderer);
    CComQIPtr<IQuorMatrixControl> control(chain.transform);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->SetMode(c.mode), S_OK);
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(chain.g.control->Run()));
    ASSERT_TRUE(chain.g.WaitFor(EC_COMPLETE, kGenerousMs));
    chain.g.control->Stop();

    const auto rec = mt::Recording(L"tchain");
    EXPECT_EQ(rec.frames, frames);
    EXPECT_EQ(rec.format.Format.nSamplesPerSec, c.rate);
    EXPECT_TRUE(rec.data == FloatBytes(expected.output.data(), expected.output.size()))
        << "the endpoint played other bytes";
  }
}

// The source holds back before one chunk; the host changes the mode there.
// Up to the change the endpoint has the bypass output, from it on the engine's
// crossfade into the new mode, and the whole stream is bit for bit what the
// engine gives with the same change at the same point.
TEST(MatrixTransformChain, ModeChangeWhilePlayingCrossfades) {
  const DWORD rate = 48000;
  const size_t chunkFrames = 4800, changeChunk = 3;
  mt::UseEndpoints(mt::FastEndpoint("xfade", "exclusive = float32\nrates = 48000"));
  const auto chunks = tt::Encode(tt::TestSignal(8 * chunkFrames, rate), WAVE_FORMAT_PCM, 16, chunkFrames);
  tt::ReferenceSettings bypass;
  const auto plain = tt::RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, bypass).output;
  tt::ReferenceSettings switched;
  switched.switchAtChunk = changeChunk;
  switched.switchTo = 2;
  const auto expected = tt::RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, switched).output;
  const size_t changeAt = changeChunk * chunkFrames * 6;
  ASSERT_EQ(expected.size(), plain.size());
  ASSERT_NE(0, std::memcmp(expected.data() + changeAt, plain.data() + changeAt,
                           (expected.size() - changeAt) * sizeof(float)));

  TransformChain chain;
  auto* source = new tt::StereoSource(tt::StereoType(WAVE_FORMAT_PCM, 16, rate), chunks);
  chain.source = source;
  chain.transform = CreateTransform();
  chain.renderer = mt::CreateRenderer();
  ASSERT_TRUE(chain.transform && chain.renderer);
  CComQIPtr<IQuorMatrixControl> control(chain.transform);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->SetMode(0), S_OK);
  ASSERT_EQ(chain.Connect(), S_OK);
  source->HoldBefore(changeChunk);
  ASSERT_TRUE(SUCCEEDED(chain.g.control->Run()));
  // Each delivery returns only after Quor-Matrix has transformed the chunk.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
  while (source->Stream()->DeliveryResults().size() < changeChunk && std::chrono::steady_clock::now() < deadline) {
    Sleep(2);
  }
  ASSERT_EQ(source->Stream()->DeliveryResults().size(), changeChunk);
  EXPECT_EQ(control->SetMode(2), S_OK);
  source->Unhold();
  ASSERT_TRUE(chain.g.WaitFor(EC_COMPLETE, kGenerousMs));
  chain.g.control->Stop();

  const auto rec = mt::Recording(L"xfade");
  ASSERT_EQ(rec.data.size(), expected.size() * sizeof(float));
  std::vector<float> played(expected.size());
  std::memcpy(played.data(), rec.data.data(), rec.data.size());
  EXPECT_EQ(0, std::memcmp(played.data(), plain.data(), changeAt * sizeof(float))) << "not bypass before the change";
  EXPECT_NE(0, std::memcmp(played.data() + changeAt, plain.data() + changeAt,
                           (played.size() - changeAt) * sizeof(float)))
      << "the mode change had no effect";
  EXPECT_TRUE(tt::BitEqual(played, expected)) << "not the engine's crossfade";

  // A crossfade, not a cut: the output leaves the bypass mix gradually, so the
  // first stretch of the fade stays much closer to it than the last.
  quormatrix::MatrixEngine engine(48000);
  ASSERT_TRUE(engine.SetSampleRate(rate, quormatrix::BassManagementConfig{}));
  const size_t fade = engine.CrossfadeFrames(), stretch = fade / 10;
  ASSERT_GT(stretch, 0u);
  auto distance = [&](size_t fromFrame) {
    double sum = 0;
    for (size_t i = (changeChunk * chunkFrames + fromFrame) * 6, n = 0; n < stretch * 6; ++i, ++n) {
      sum += std::fabs(static_cast<double>(played[i]) - plain[i]);
    }
    return sum;
  };
  EXPECT_LT(distance(0) * 4, distance(fade - stretch)) << "the new mode came in at once";
}
