// Quor-Matrix-Renderer in real graphs against virtual endpoints: what the
// endpoint plays, which format it is opened with, and how the renderer
// behaves when the endpoint refuses, disappears, pauses or drains.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "RendererTestSupport.h"
#include "matrix/filters/renderer/MatrixWasapiRenderer.h"
#include "matrix/filters/renderer/SampleConversion.h"
#include "platform/base/utf.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/registry/winreg.h"
#include "platform/testing/PumpUntil.h"
#include "platform/threads/synchapi.h"

using namespace qmv::matrixtest;
using qmv::matrix::ConvertMatrixFrames;
using qmv::matrix::RendererConversion;

namespace {

using qmv::testing::kGenerousMs;

// The log keeps growing across tests, so the fixture notes its length at the start and Log()
// returns only what was added since. Without that, the exact line counts below would include
// earlier tests.
class RendererGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { m_logStart = ReadRendererLog().size(); }
  // The log lines written since the test began.
  std::string Log() const { return ReadRendererLog().substr(m_logStart); }

  // Plays `frames` through a fresh graph and waits for the end.
  void PlayToEnd(const std::vector<float>& frames, DWORD rate, size_t perSample = 1000) {
    // A failed ASSERT in here leaves only this helper, not the calling test, which carries on with
    // its own checks and cleanup.
    auto renderer = CreateRenderer();
    CComPtr<IBaseFilter> source(new MatrixFloatSource(frames, rate, perSample));
    TestGraph g;
    ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
    // Stop comes only after the completion event, because a Stop during the drain discards what
    // the endpoint has not played yet.
    ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
    EXPECT_EQ(g.control->Stop(), S_OK);
  }

  size_t m_logStart = 0;
};

// The expected bytes come from ConvertMatrixFrames itself, so a match shows that the endpoint got
// the right layout with every frame once and in order; it does not check the arithmetic of the
// conversion. The input is interleaved, six floats to a frame, hence the division by 6.
std::vector<BYTE> Expected(const std::vector<float>& frames, RendererConversion conversion) {
  std::vector<BYTE> out(frames.size() / 6 * qmv::matrix::RendererConversionBlockAlign(conversion));
  ConvertMatrixFrames(frames.data(), frames.size() / 6, conversion, out.data());
  return out;
}

// The size is in bytes. Callers with a string pass sizeof of the whole array, so the terminating
// zero is stored as REG_SZ expects.
void SetSetting(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", name, type, data, size), ERROR_SUCCESS);
}

// Removes the whole key and ignores the result, so a key that does not exist does no harm. A test
// that calls SetSetting must call this too, or its endpoint choice carries over into the tests
// after it.
void ClearSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix"); }

}  // namespace

TEST_F(RendererGraphTest, IsRegisteredAndCreatedByClassIdentifier) {
  ASSERT_EQ(RegisterRendererLibrary(), S_OK);
  WCHAR name[256] = {};
  DWORD size = sizeof(name);
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{B0534192-19D4-47B9-AF6B-9E9143E48D67}", nullptr, RRF_RT_REG_SZ,
                         nullptr, name, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, L"Quor-Matrix Renderer");
  WCHAR server[1024] = {};
  // RegGetValueW replaced size with the number of bytes it returned for the name, so it has to be
  // set to the new buffer's capacity again.
  size = sizeof(server);
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{B0534192-19D4-47B9-AF6B-9E9143E48D67}\\InprocServer32", nullptr,
                         RRF_RT_REG_SZ, nullptr, server, &size),
            ERROR_SUCCESS);
  // Only the file name is looked for, since the registered path may have any folder in front of
  // it.
  EXPECT_NE(std::wstring(server).find(L"Quor-Matrix-Renderer.ax"), std::wstring::npos);

  auto renderer = CreateRenderer();
  ASSERT_TRUE(renderer);
  CLSID clsid{};
  ASSERT_EQ(renderer->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_QuorMatrixRenderer));
  CComPtr<IPin> pin;
  ASSERT_EQ(renderer->FindPin(L"In", &pin), S_OK);
  // Anything but extensible 5.1 float is refused before an endpoint is opened.
  AM_MEDIA_TYPE stereo{};
  stereo.majortype = MEDIATYPE_Audio;
  stereo.subtype = MEDIASUBTYPE_IEEE_FLOAT;
  stereo.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEXTENSIBLE format = MatrixFloatSource::Format(48000);
  // Everything else in the format stays valid, so a refusal can only come from the channel count.
  format.Format.nChannels = 2;
  stereo.cbFormat = sizeof(format);
  stereo.pbFormat = reinterpret_cast<BYTE*>(&format);
  EXPECT_EQ(pin->QueryAccept(&stereo), S_FALSE);
  // The media type still points at this structure, so restoring it in place turns the same type
  // into an acceptable one. This also shows that the refusal above was not caused by the type's
  // other fields.
  format = MatrixFloatSource::Format(48000);
  EXPECT_EQ(pin->QueryAccept(&stereo), S_OK);
}

TEST_F(RendererGraphTest, UnregisteringRemovesClassAndFilterEntries) {
  ASSERT_EQ(RegisterRendererLibrary(), S_OK);
  const wchar_t* classKey = L"CLSID\\{B0534192-19D4-47B9-AF6B-9E9143E48D67}";
  // DirectShow lists filters from the instance entries under this category key, which are separate
  // from the class key that COM uses to create objects. Either could be left behind alone, so both
  // are checked.
  const wchar_t* filterKey =
      L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{B0534192-19D4-47B9-AF6B-9E9143E48D67}";
  auto exists = [](const wchar_t* key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
  };
  // Both keys must be there first; otherwise their absence after unregistering would prove
  // nothing.
  EXPECT_TRUE(exists(classKey));
  EXPECT_TRUE(exists(filterKey));
  ASSERT_EQ(CallRendererExport("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(exists(classKey));
  EXPECT_FALSE(exists(filterKey));
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(CoCreateInstance(CLSID_QuorMatrixRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)),
            REGDB_E_CLASSNOTREG);
  // Leave the class registered for the tests that follow in this process.
  ASSERT_EQ(CallRendererExport("DllRegisterServer"), S_OK);
  EXPECT_TRUE(exists(filterKey));
}

// One endpoint description and what the renderer should make of it: conversion and mask give the
// format the endpoint must be opened with, shared the mode, and openText a piece of the log that
// must appear on exactly one line.
struct LadderCase {
  const char* name;
  std::string endpoint;  // description lines beyond FastEndpoint's
  DWORD rate;
  RendererConversion conversion;
  DWORD mask;
  bool shared;
  const char* openText;
};

class FormatLadderTest : public RendererGraphTest, public ::testing::WithParamInterface<LadderCase> {};

TEST_P(FormatLadderTest, EndpointPlaysTheConvertedStream) {
  const LadderCase& c = GetParam();
  UseEndpoints(FastEndpoint("ladder", c.endpoint));
  // 12345 is no multiple of the 1000 frames in a sample, so the stream ends with a short sample of
  // 345 frames, which has to be played as well.
  const auto frames = TestFrames(12345, 7);
  PlayToEnd(frames, c.rate);

  const auto rec = Recording(L"ladder");
  EXPECT_EQ(rec.frames, 12345u);
  EXPECT_EQ(rec.format.Format.nSamplesPerSec, c.rate);
  EXPECT_EQ(rec.format.dwChannelMask, c.mask);
  EXPECT_EQ(rec.format.Format.nBlockAlign, qmv::matrix::RendererConversionBlockAlign(c.conversion));
  EXPECT_TRUE(rec.data == Expected(frames, c.conversion)) << "recorded bytes differ";

  const std::string log = Log();
  EXPECT_EQ(CountLines(log, c.openText), 1u) << log;
  // A count of exactly one also shows that the endpoint was not opened a second time during
  // playback.
  EXPECT_EQ(CountLines(log, c.shared ? "mode=SHARED fallback" : "mode=EXCLUSIVE format"), 1u) << log;
}

// The first three endpoints also take pcm16, the last step of the ladder, so they fail if the
// renderer passes over the better format. The backMask endpoint refuses the input's own mask 0x60F
// and is reached only by trying 0x3F. The shared one takes no exclusive format at all, which
// leaves the mix format.
INSTANTIATE_TEST_SUITE_P(
    Ladder, FormatLadderTest,
    ::testing::Values(LadderCase{"float", "exclusive = float32 pcm16\nrates = 48000", 48000,
                                 RendererConversion::Float32, 0x60F, false, "renderer PCM conversion=none"},
                      LadderCase{"pcm24in32", "exclusive = pcm24in32 pcm16\nrates = 48000", 48000,
                                 RendererConversion::Pcm24In32, 0x60F, false,
                                 "format=48000 Hz PCM 24-in-32 5.1 mask=0x0000060F"},
                      LadderCase{"packed24", "exclusive = pcm24 pcm16\nrates = 48000", 48000,
                                 RendererConversion::PcmPacked24, 0x60F, false, "format=48000 Hz PCM packed-24 5.1"},
                      LadderCase{"pcm16", "exclusive = pcm16\nrates = 96000", 96000, RendererConversion::Pcm16, 0x60F,
                                 false, "conversion=float-to-integer quantization"},
                      LadderCase{"backMask", "mask = 0x3F\nexclusive = float32\nrates = 48000", 48000,
                                 RendererConversion::Float32, 0x3F, false, "float32 5.1 mask=0x0000003F"},
                      LadderCase{"shared", "exclusive =\nmix = float32 48000", 48000, RendererConversion::Float32,
                                 0x60F, true, "bit-perfect guarantee=NO (Windows audio engine may mix/convert)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererGraphTest, RefusedRateIsProbedAt48kThenShared) {
  UseEndpoints(FastEndpoint("probe", "exclusive = float32 pcm16\nrates = 48000\nmix = float32 48000"));
  const auto frames = TestFrames(4410, 3);
  PlayToEnd(frames, 44100);
  const std::string log = Log();
  // Four conversions with two channel masks, 0x60F and 0x3F, make eight attempts at 44100 Hz; the
  // diagnostic round repeats the same eight at 48000 Hz.
  EXPECT_EQ(CountLines(log, "FORMAT probe mode=EXCLUSIVE"), 8u) << log;
  EXPECT_EQ(CountLines(log, "FORMAT diagnostic-only mode=EXCLUSIVE"), 8u) << log;
  EXPECT_EQ(CountLines(log,
                       "FORMAT diagnostic-only mode=EXCLUSIVE type=float32 rate=48000 channels=6 mask=0x0000060F "
                       "stage=IsFormatSupported hr=0x00000000"),
            1u)
      << log;
  // The 48 kHz probe is for the log only: float32 was accepted there, yet the stream is opened at
  // its own 44100 Hz in shared mode and its samples arrive unchanged.
  EXPECT_EQ(CountLines(log, "mode=SHARED fallback format=44100 Hz float32"), 1u) << log;
  EXPECT_TRUE(Recording(L"probe").data == Expected(frames, RendererConversion::Float32));
}

TEST_F(RendererGraphTest, UnalignedBufferIsAskedForAgainAligned) {
  // WASAPI answers an unaligned exclusive request with an error, after which the client reports
  // the next aligned buffer size. A renderer that gave up at that error would never reach
  // exclusive mode here. The next multiple of 1000 above 2400 is 3000.
  UseEndpoints(FastEndpoint("aligned", "exclusive = float32\nrates = 48000\nalign_frames = 1000"));
  const auto frames = TestFrames(20000, 5);
  PlayToEnd(frames, 48000, 3000);
  const std::string log = Log();
  // 50 ms is 2400 frames; the endpoint wants multiples of 1000.
  EXPECT_EQ(CountLines(log, "mode=EXCLUSIVE format=48000 Hz float32"), 1u) << log;
  EXPECT_EQ(CountLines(log, "buffer=3000 frames"), 1u) << log;
  EXPECT_TRUE(Recording(L"aligned").data == Expected(frames, RendererConversion::Float32));
}

TEST_F(RendererGraphTest, EndpointInUseFallsBackToSharedAfterOneAttempt) {
  UseEndpoints(FastEndpoint("busy", "exclusive = float32\nrates = 48000\nin_use = exclusive\nmix = float32 48000"));
  const auto frames = TestFrames(5000, 9);
  PlayToEnd(frames, 48000);
  const std::string log = Log();
  // The format itself is accepted and only Initialize fails, with 0x8889000A,
  // AUDCLNT_E_DEVICE_IN_USE. Another format would meet the same owner, so the remaining exclusive
  // combinations are not tried.
  EXPECT_EQ(CountLines(log, "FORMAT probe mode=EXCLUSIVE"), 1u) << log;
  EXPECT_EQ(CountLines(log, "stage=Initialize hr=0x8889000A"), 1u) << log;
  EXPECT_EQ(CountLines(log, "exclusive attempt=0x8889000A"), 1u) << log;
  EXPECT_TRUE(Recording(L"busy").data == Expected(frames, RendererConversion::Float32));
}

TEST_F(RendererGraphTest, EndpointHeldEverywhereFailsTheConnection) {
  UseEndpoints(FastEndpoint("held", "exclusive = float32\nrates = 48000\nin_use = all\nmix = float32 48000"));
  auto renderer = CreateRenderer();
  CComPtr<IBaseFilter> source(new MatrixFloatSource(TestFrames(100, 1), 48000, 100));
  TestGraph g;
  // The endpoint is opened while the pins connect, so the failure shows up here, with the WASAPI
  // code passed through unchanged, and not later when the graph runs.
  EXPECT_EQ(g.Connect(source, renderer), AUDCLNT_E_DEVICE_IN_USE);
  const std::string log = Log();
  EXPECT_EQ(CountLines(log,
                       "OPEN FAILED endpoint='held Speakers' exclusive=0x8889000A shared=0x8889000A (device in "
                       "use; retry after owner releases it)"),
            1u)
      << log;
}

TEST_F(RendererGraphTest, ConfiguredEndpointThatIsGoneIsNotReplacedByTheDefault) {
  UseEndpoints(FastEndpoint("present", "exclusive = float32\nrates = 48000"));
  const wchar_t gone[] = L"{0.0.0.00000000}.{removed}";
  SetSetting(L"WASAPIEndpointId", REG_SZ, gone, sizeof(gone));
  auto renderer = CreateRenderer();
  CComPtr<IBaseFilter> source(new MatrixFloatSource(TestFrames(100, 1), 48000, 100));
  TestGraph g;
  EXPECT_TRUE(FAILED(g.Connect(source, renderer)));
  ClearSettings();
  EXPECT_EQ(CountLines(Log(), "DEVICE OPEN FAILED hr=0x"), 1u);
  // The present endpoint is the default and would have accepted the stream, so zero streams shows
  // that the renderer did not quietly turn to it.
  EXPECT_EQ(Recording(L"present").streams, 0u);
}

TEST_F(RendererGraphTest, ConfiguredEndpointIsUsedAndBitPerfectOffIsOnlyReported) {
  // The second endpoint is marked as not the default, so sound can reach it only through the
  // configured identifier. It takes nothing but pcm16, which also makes its recorded bytes differ
  // from what the first would get.
  UseEndpoints(FastEndpoint("first", "exclusive = float32\nrates = 48000") +
               FastEndpoint("second", "default = 0\nexclusive = pcm16\nrates = 48000"));
  const wchar_t second[] = L"second";
  SetSetting(L"WASAPIEndpointId", REG_SZ, second, sizeof(second));
  const DWORD off = 0;
  SetSetting(L"BitPerfectPCM", REG_DWORD, &off, sizeof(off));
  const auto frames = TestFrames(3000, 2);
  PlayToEnd(frames, 48000);
  // Reached even when PlayToEnd fails, as its ASSERTs return only from the helper, so the settings
  // do not leak into later tests.
  ClearSettings();
  EXPECT_TRUE(Recording(L"second").data == Expected(frames, RendererConversion::Pcm16));
  EXPECT_EQ(Recording(L"first").streams, 0u);
  // With the preference off the mode is still EXCLUSIVE; only the end of the log line changes.
  EXPECT_EQ(CountLines(Log(),
                       "OPEN endpoint='second Speakers' mode=EXCLUSIVE format=48000 Hz PCM 16 5.1 "
                       "mask=0x0000060F bit-perfect preference=OFF"),
            1u);
}

// recoveries counts the attempts to reopen the endpoint, failedRecoveries those among them that
// did not succeed. The second must not exceed the first, because the test subtracts them as
// unsigned numbers.
struct LossCase {
  const char* name;
  std::string endpoint;
  bool completes;
  unsigned recoveries;
  unsigned failedRecoveries;
};

class DeviceLossTest : public RendererGraphTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(DeviceLossTest, RecoversAtMostTwiceThenAborts) {
  const LossCase& c = GetParam();
  UseEndpoints(FastEndpoint("lossy", "exclusive = float32\nrates = 48000\n" + c.endpoint));
  const size_t total = 48000;
  const auto frames = TestFrames(total, 11);
  auto renderer = CreateRenderer();
  CComPtr<IBaseFilter> source(new MatrixFloatSource(frames, 48000, 1000));
  TestGraph g;
  ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
  LONG_PTR error = 0;
  if (c.completes) {
    ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
  } else {
    ASSERT_TRUE(g.WaitFor(EC_ERRORABORT, kGenerousMs, &error));
    EXPECT_EQ(static_cast<HRESULT>(error), AUDCLNT_E_DEVICE_INVALIDATED);
  }
  g.control->Stop();
  const std::string log = Log();
  EXPECT_EQ(CountLines(log, "RECOVERY attempt="), c.recoveries) << log;
  EXPECT_EQ(CountLines(log, "RECOVERY result=0x00000000"), c.recoveries - c.failedRecoveries) << log;
  EXPECT_EQ(CountLines(log, "PLAYBACK ERROR hr=0x88890004"), c.completes ? 0u : 1u) << log;
  if (c.completes) {
    // Whatever the lost stream still held is gone; the rest plays on the
    // reopened stream, to the last frame.
    const auto rec = Recording(L"lossy");
    // The first stream and one more for each recovery. This holds because the cases that complete
    // have no failed recoveries.
    EXPECT_EQ(rec.streams, 1u + c.recoveries);
    // The endpoint is lost after 30000 of 48000 frames, and the frames queued at that moment are
    // never heard. Comparing the last 15000, from frame 33000 on, leaves a margin of 3000 frames
    // for them. At 24 bytes a frame the tail is 360000 bytes.
    const size_t tail = 15000 * 24;
    ASSERT_GE(rec.data.size(), tail);
    EXPECT_EQ(std::memcmp(rec.data.data() + rec.data.size() - tail,
                          reinterpret_cast<const BYTE*>(frames.data()) + total * 24 - tail, tail),
              0);
  }
}

// With a limit of 30000, the reopened stream has at most 18000 frames left and survives. With
// 5000, the first stream and both reopened ones are lost, and the third loss finds the two
// attempts used up. A removed endpoint cannot be reopened, so its single attempt fails and
// playback aborts at once.
INSTANTIATE_TEST_SUITE_P(Loss, DeviceLossTest,
                         ::testing::Values(LossCase{"invalidatedOnce", "invalidate_after = 30000", true, 1, 0},
                                           LossCase{"resourcesInvalidated",
                                                    "invalidate_after = 30000\ninvalidate_error = resources", true, 1,
                                                    0},
                                           LossCase{"invalidatedThreeTimes", "invalidate_after = 5000", false, 2, 0},
                                           LossCase{"removed", "remove_after = 10000", false, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// 100 bytes are four whole frames of 24 bytes and 4 bytes over. The expected count of 0 means that
// the sample is refused as a whole, without playing those four frames. In the other case the first
// sample's 1000 frames are played before the second sample brings a media type and ends playback.
TEST_F(RendererGraphTest, PartialFramesAndFormatChangesAbortPlayback) {
  const struct {
    const char* name;
    long firstSampleBytes;
    bool typeOnSecondSample;
    UINT64 framesPlayed;
  } cases[] = {
      {"a sample of 100 bytes", 100, false, 0},
      {"a media type on the second sample", -1, true, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases run in one test, so each takes its own start of the log; counting from m_logStart
    // would find two error lines in the second case.
    const size_t logStart = ReadRendererLog().size();
    UseEndpoints(FastEndpoint("partial", "exclusive = float32\nrates = 48000"));
    auto renderer = CreateRenderer();
    // The plain pointer serves only to set the source's options before the graph starts; the
    // CComPtr below holds the reference that keeps the source alive.
    auto* raw = new MatrixFloatSource(TestFrames(5000, 1), 48000, 1000);
    raw->firstSampleBytes = c.firstSampleBytes;
    raw->typeOnSecondSample = c.typeOnSecondSample;
    CComPtr<IBaseFilter> source(raw);
    TestGraph g;
    ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
    LONG_PTR error = 0;
    ASSERT_TRUE(g.WaitFor(EC_ERRORABORT, kGenerousMs, &error));
    EXPECT_EQ(static_cast<HRESULT>(error), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(CountLines(ReadRendererLog().substr(logStart), "PLAYBACK ERROR hr=0x80040200"), 1u);
    EXPECT_EQ(Recording(L"partial").frames, c.framesPlayed);
  }
}

// A real-time endpoint: pausing holds what was queued and what the pause
// interrupted; resuming plays it without a gap or a repeat.
TEST_F(RendererGraphTest, PauseAndResumeLoseNothing) {
  UseEndpoints(FastEndpoint("live", "exclusive = float32\nrates = 48000\nclock = realtime"));
  const size_t total = 36000;  // 0.75 s
  const auto frames = TestFrames(total, 21);
  auto renderer = CreateRenderer();
  // One sample for the whole stream, so that the pause always lands inside
  // it, with the renderer waiting for room in the endpoint buffer.
  CComPtr<IBaseFilter> source(new MatrixFloatSource(frames, 48000, total));
  TestGraph g;
  ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
  const UINT64 atPause = g.PauseOnceItPlays(L"live", kGenerousMs);
  EXPECT_LT(atPause, total);
  // At 48000 Hz an endpoint that kept running would play up to 7200 more frames in these 150 ms,
  // so an unchanged count shows that it really stands still.
  Sleep(150);
  EXPECT_EQ(Recording(L"live").frames, atPause) << "the endpoint played on while paused";

  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
  g.control->Stop();
  const auto rec = Recording(L"live");
  // The count and the bytes together rule out both faults: a lost remainder would make the
  // recording shorter, and a sample replayed from its beginning would make it longer.
  EXPECT_EQ(rec.frames, total);
  EXPECT_TRUE(rec.data == Expected(frames, RendererConversion::Float32));
  EXPECT_EQ(CountLines(Log(), "SAMPLE interrupted by cancelled flag"), 1u) << Log();
  EXPECT_EQ(CountLines(Log(), "RESUME: restarted paused WASAPI client with buffered audio"), 1u);
}

// With a one-second endpoint buffer the whole stream is queued long before
// it is heard: completion must wait for the endpoint to play it.
TEST_F(RendererGraphTest, CompletionWaitsForTheEndpointToPlayOut) {
  // The usual 2400 frames are rounded up to 48000, one second, while the stream has only 24000
  // frames, half a second, and so fits in the buffer whole.
  UseEndpoints(FastEndpoint("deep", "exclusive = float32\nrates = 48000\nclock = realtime\nalign_frames = 48000"));
  const size_t total = 24000;
  const auto frames = TestFrames(total, 4);
  auto renderer = CreateRenderer();
  CComPtr<IBaseFilter> source(new MatrixFloatSource(frames, 48000, 4000));
  TestGraph g;
  ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
  // The usual reaction to completion: stop at once. Nothing may be cut.
  g.control->Stop();
  const auto rec = Recording(L"deep");
  // If completion were reported as soon as the last frame was queued, the Stop above would discard
  // the unplayed part and this count would fall short.
  EXPECT_EQ(rec.frames, total);
  EXPECT_TRUE(rec.data == Expected(frames, RendererConversion::Float32));
}

// The whole stream fits in a two-second endpoint buffer that plays in one
// period, so the end of the stream reaches the renderer long before the
// endpoint has played anything.
class DrainTest : public RendererGraphTest {
 protected:
  // Returns with the graph still running and the end of the stream delivered, so that each test
  // can act in the middle of the drain. Graph and frames are members because they must outlive
  // this call.
  void StartAndWaitForTheEnd(const wchar_t* id, size_t frames) {
    // The buffer is 96000 frames; a test must not ask for more, or the source would be held back
    // by a full buffer and the end of the stream would arrive late.
    UseEndpoints(FastEndpoint(qmv::platform::WideToUtf8(id),
                              "exclusive = float32\nrates = 48000\nclock = realtime\nalign_frames = 96000"));
    m_frames = TestFrames(frames, 6);
    auto* raw = new MatrixFloatSource(m_frames, 48000, 8000);
    HANDLE ending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The hook fires just before the source reports its end, so the event alone does not prove
    // that the renderer has heard of it; the short sleep below covers that gap.
    raw->beforeEnd = [ending] { SetEvent(ending); };
    CComPtr<IBaseFilter> source(raw);
    ASSERT_TRUE(SUCCEEDED(m_graph.Start(source, CreateRenderer())));
    EXPECT_EQ(WaitForSingleObject(ending, kGenerousMs), WAIT_OBJECT_0);
    CloseHandle(ending);
    Sleep(50);  // let the end of the stream reach the renderer
  }

  TestGraph m_graph;
  std::vector<float> m_frames;
};

TEST_F(DrainTest, StopWhileDrainingIsPromptAndReportsNoCompletion) {
  StartAndWaitForTheEnd(L"slow", 72000);
  ASSERT_EQ(m_graph.control->Stop(), S_OK);
  // The wait gives a drain thread that outlived the Stop time to report a completion by mistake.
  EXPECT_FALSE(m_graph.WaitFor(EC_COMPLETE, 200));
  EXPECT_EQ(CountLines(Log(), "mode=EXCLUSIVE format=48000 Hz float32 5.1"), 1u);
  // The endpoint plays its buffer in one period: a Stop that waited for the
  // drain would have let it play the whole stream.
  EXPECT_LT(Recording(L"slow").frames, 72000u) << "Stop waited for the drain";
}

TEST_F(DrainTest, PauseWhileDrainingHoldsCompletionUntilPlayedOut) {
  StartAndWaitForTheEnd(L"held", 48000);
  ASSERT_TRUE(SUCCEEDED(m_graph.control->Pause()));
  OAFilterState state = 0;
  // GetState returns S_OK only once the change of state is complete. After the end of the stream
  // no further sample arrives, so this also shows that the pause does not wait for one.
  EXPECT_EQ(m_graph.control->GetState(kGenerousMs, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_FALSE(m_graph.WaitFor(EC_COMPLETE, 300));
  // The pause came well before the end of the endpoint's first two-second period, so nothing has
  // been played and all 48000 frames must still be waiting in its buffer.
  EXPECT_EQ(Recording(L"held").frames, 0u);

  ASSERT_TRUE(SUCCEEDED(m_graph.control->Run()));
  ASSERT_TRUE(m_graph.WaitFor(EC_COMPLETE, kGenerousMs));
  // Read before Stop, so the frames counted are those already played when completion was reported.
  EXPECT_EQ(Recording(L"held").frames, 48000u);
  m_graph.control->Stop();
  EXPECT_TRUE(Recording(L"held").data == Expected(m_frames, RendererConversion::Float32));
}
