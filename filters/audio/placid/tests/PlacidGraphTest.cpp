// The PlacidAR renderer in graphs on virtual endpoints: its pin's checks and
// states, playback, start alignment, late starts, release and renewal, clock
// resampling quality, volume and balance, the
// status page and guided reclock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "filters/audio/placid/PlacidFilter.h"
#include "filters/audio/placid/tests/PlacidGraphFixture.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/synchapi.h"

using namespace PlacidAudioRenderer;
using namespace qmv::audiotest;
using namespace PlacidAudioRenderer::placidtest;
namespace audio = qmv::platform::audio;

namespace {

// The return codes tell two kinds of refusal apart: an error for a missing or malformed type,
// S_FALSE for a well-formed one that the renderer or its device can't take.
TEST(PlacidFilterTest, ThePinChecksItsTypesAndTheFilterItsStates) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{speakers}"));
  MyPin* pin = p.Pin();
  const WAVEFORMATEXTENSIBLE stereo = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  CMediaType good = AudioType(stereo);
  EXPECT_EQ(pin->CheckMediaType(&good), S_OK);
  EXPECT_EQ(pin->CheckMediaType(nullptr), E_POINTER);
  // WAVEFORMATEX takes 18 bytes. 17 cuts it short, and 19 is refused as well although the whole
  // structure is there.
  CMediaType shortBlock = AudioType(stereo, 17);
  EXPECT_EQ(pin->CheckMediaType(&shortBlock), E_INVALIDARG);
  CMediaType longBlock = AudioType(stereo, 19);
  EXPECT_EQ(pin->CheckMediaType(&longBlock), E_INVALIDARG);
  CMediaType video = good;
  video.SetType(&MEDIATYPE_Video);
  EXPECT_EQ(pin->CheckMediaType(&video), S_FALSE);
  // One channel more than the 18 that the channel matrix has room for.
  WAVEFORMATEXTENSIBLE many = WaveFormat(WAVE_FORMAT_PCM, 19, 48000, 16);
  CMediaType manyType = AudioType(many);
  EXPECT_EQ(pin->CheckMediaType(&manyType), S_FALSE);
  WAVEFORMATEXTENSIBLE skewed = stereo;
  // Two channels of 16 bits need 4 bytes a frame, so 6 contradicts the other fields.
  skewed.Format.nBlockAlign = 6;
  CMediaType skewedType = AudioType(skewed);
  EXPECT_EQ(pin->CheckMediaType(&skewedType), S_FALSE);
  WAVEFORMATEXTENSIBLE ac3 = stereo;
  ac3.Format.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
  CMediaType ac3Type = AudioType(ac3);
  EXPECT_EQ(pin->CheckMediaType(&ac3Type), S_FALSE);  // the speakers take no bitstream
  // The device is changed on the settings the filter already holds. The same type is now accepted,
  // so the pin looks at the current device on each check, not at the one set when the filter was
  // made.
  p.settings->SetOutputDevice(L"{hdmi}", FALSE, 200);
  EXPECT_EQ(pin->CheckMediaType(&ac3Type), S_OK);

  // Unconnected: no page; stopped: no end of stream; other pages refused.
  CComQIPtr<ISpecifyPropertyPages2> pages = p.filter.p;
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  EXPECT_EQ(ids.cElems, 0u);
  CComPtr<IPropertyPage> page;
  EXPECT_EQ(pages->CreatePage(CLSID_PlacidAudioRenderer, &page), E_UNEXPECTED);
  EXPECT_EQ(pages->CreatePage(CLSID_PlacidStatusPage, nullptr), E_POINTER);
  EXPECT_EQ(pin->EndOfStream(), VFW_E_WRONG_STATE);
  CComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(p.filter->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
  CComPtr<IGuidedReclock> guided;
  EXPECT_EQ(p.filter->QueryInterface(IID_PPV_ARGS(&guided)), S_OK);

  // An unconnected filter pauses at once and completes as soon as it runs.
  EXPECT_EQ(p.filter->Pause(), S_OK);
  // The graph waits for each renderer's end before it reports EC_COMPLETE. A renderer without
  // input must therefore report its own at once, or the graph would never complete.
  ASSERT_TRUE(SUCCEEDED(p.g.control->Run()));
  EXPECT_TRUE(p.g.WaitFor(EC_COMPLETE, kGenerousMs));
}

TEST(PlacidFilterTest, PausedItWaitsForAFullBufferAndAfterTheEndItRefusesSamples) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{speakers}"));
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  // An auto-reset event: each signal lets at most one waiting sample through, so the test decides
  // how far the buffer fills.
  HANDLE gate = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  p.Connect(format, Chunks(AsBytes(Sine(440, 48000, 2, 48000, 0.5)), format.Format, 960));
  p.source->Stream(0)->gate = gate;
  ASSERT_TRUE(SUCCEEDED(p.g.control->Pause()));
  FILTER_STATE state;
  // Nothing has come through the gate, so the pause can't finish within the 100 ms. The state is
  // already reported as paused, and the return code says that the change is still under way.
  EXPECT_EQ(p.filter->GetState(100, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  // The device's 200 ms take ten samples of 20 ms. Signals that come before the source waits again
  // merge into one, so fifty are sent to leave a margin.
  for (int i = 0; i < 50; ++i) SetEvent(gate), Sleep(2);  // let samples through
  // The gate is taken away before the last signal. The other way round, the source could use up
  // the signal and then wait on the gate again with nobody left to open it.
  p.source->Stream(0)->gate = nullptr;
  SetEvent(gate);
  EXPECT_EQ(p.filter->GetState(kGenerousMs, &state), S_OK);
  // Stopping first ends the streaming, so nothing waits on the event any more when its handle is
  // closed.
  p.g.control->Stop();
  CloseHandle(gate);

  // After the end of the stream, a sample is refused.
  ASSERT_TRUE(SUCCEEDED(p.g.control->Run()));
  ASSERT_TRUE(p.g.WaitFor(EC_COMPLETE, kGenerousMs));
  HRESULT hr = S_OK;
  CComPtr<IMemAllocator> allocator;
  // CreateInstance returns an object with no references yet. NonDelegatingQueryInterface takes the
  // first one, which the smart pointer then owns.
  CMemAllocator::CreateInstance(nullptr, &hr)->NonDelegatingQueryInterface(IID_PPV_ARGS(&allocator));
  ASSERT_TRUE(allocator);
  ALLOCATOR_PROPERTIES wanted{1, 3840, 1, 0}, actual{};
  allocator->SetProperties(&wanted, &actual);
  // GetBuffer hands out samples only from a committed allocator. The buffer of 3840 bytes holds
  // 480 float stereo frames, or 10 ms.
  allocator->Commit();
  CComPtr<IMediaSample> sample;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  sample->SetActualDataLength(3840);
  // The sample itself is valid. S_FALSE is the answer that tells the source to send no more.
  EXPECT_EQ(p.Pin()->Receive(sample), S_FALSE);
  sample.Release();
  allocator->Decommit();
}

TEST(PlacidGraphTest, SharedFloatPlaysUnchangedAndCompletesWhenPlayedOut) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{speakers}"));
  const std::vector<float> input = Sine(440, 48000, 2, 24000, 0.5);
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  p.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  const uint64_t atCompletion = p.PlayToEnd(L"{speakers}");
  const std::vector<float> played = Played(L"{speakers}");
  // FirstSound skips the sine's first frame, which is exactly 0, so the stream begins one frame
  // before the first sound.
  const size_t start = FirstSound(played, 2) - 1;  // the sine starts at 0
  ASSERT_GE(played.size(), (start + 24000) * 2);
  // The stream has the endpoint's own mix format, so no conversion is needed and the samples must
  // arrive bit for bit.
  EXPECT_EQ(std::memcmp(&played[start * 2], input.data(), input.size() * 4), 0);
  // The end of stream waited for the device to play everything.
  EXPECT_GE(atCompletion, start + 24000);

  // The status page's rows for what played.
  std::vector<BYTE> data;
  CComQIPtr<IStatusPageData> status = p.filter.p;
  ASSERT_EQ(status->GetPageData(FALSE, &data), S_OK);
  StatusSnapshot snapshot;
  {
    // The format and the backend are copied under the core's lock, so that both belong to the same
    // state of the renderer.
    CAutoLock lock(p.raw->Core()->Lock());
    snapshot.inputFormat = p.raw->Core()->InputFormat();
    snapshot.backend = p.raw->Core()->Backend();
  }
  // The snapshot's list of processors is left empty, which is why row 9 reads "-". The 200ms of
  // row 3 is the default buffer length in SettingsFor.
  const auto rows = StatusRows(snapshot);
  EXPECT_EQ(rows[0].second, L"Quor Virtual Audio");
  EXPECT_EQ(rows[2].second, L"No");
  EXPECT_EQ(rows[3].second, L"200ms");
  EXPECT_EQ(rows[4].second, L"No");
  EXPECT_EQ(rows[5].second, L"Audio Device");
  EXPECT_EQ(rows[6].second, L"Float");
  EXPECT_EQ(rows[7].second, L"2 (0x3)");
  EXPECT_EQ(rows[8].second, L"48000");
  EXPECT_EQ(rows[9].second, L"-");
}

TEST(PlacidGraphTest, AFirstSampleLateInTheStreamIsPrecededBySilenceUpToTenSeconds) {
  UseAudioEndpoints(kEndpoints);
  struct Case {
    REFERENCE_TIME stamp;
    bool padded;
  } cases[] = {{3000000, true}, {120000000, false}};
  // Stamps count 100 ns units: 3000000 is 300 ms, within the ten seconds that are padded, and
  // 120000000 is 12 s, beyond them.
  for (const Case& c : cases) {
    // Both cases play on the same endpoint. Without clearing, the second would find the first
    // one's sound.
    audio::ClearVirtualEndpointRecording(L"{speakers}");
    PlacidGraph p(SettingsFor(L"{speakers}"));
    const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
    // A constant level makes the stream's very first frame audible, so FirstSound measures the
    // silence exactly. 300 ms at 48000 are 14400 frames.
    auto samples = Chunks(AsBytes(std::vector<float>(9600 * 2, 0.25f)), format.Format, 960);
    for (auto& s : samples) s.start += c.stamp, s.stop += c.stamp;
    p.Connect(format, std::move(samples));
    p.PlayToEnd(L"{speakers}");
    const size_t silence = FirstSound(Played(L"{speakers}"), 2);
    if (c.padded)
      EXPECT_GE(silence, 14400u) << c.stamp;  // 300 ms
    else
      EXPECT_LT(silence, 14400u) << c.stamp;
  }
}

TEST(PlacidGraphTest, ALateStartDropsTheFramesItMissed) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{speakers}"));
  // Every frame carries its own index.
  std::vector<float> input(48000 * 2);
  // Counting from 1 keeps frame 0 apart from silence. Dividing by a power of two loses nothing in
  // a float, so the number can be read back exactly; the highest, 48000, becomes 0.73 and stays
  // below full scale.
  for (size_t f = 0; f < 48000; ++f) input[2 * f] = input[2 * f + 1] = static_cast<float>(f + 1) / 65536.0f;
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  p.Connect(format, Chunks(AsBytes(input), format.Format, 960));
  ASSERT_TRUE(SUCCEEDED(p.g.control->Pause()));
  FILTER_STATE state;
  ASSERT_EQ(p.filter->GetState(kGenerousMs, &state), S_OK);
  // Running from half a second ago: what the device holds plays, then the
  // input loses the half second the start came late.
  REFERENCE_TIME now = 0;
  // The start time is reckoned on the renderer's own clock, and its Run is called directly, so
  // that the start is late by exactly the 5000000 units, or 500 ms, subtracted here.
  p.raw->Clock()->GetTime(&now);
  ASSERT_TRUE(SUCCEEDED(p.filter->Run(now - 5000000)));
  // Waits until the endpoint has recorded half a second, for some 5 s at most. That is more than
  // the 200 ms the device held, so the jump is in the recording.
  for (int i = 0; i < 1000 && Recording(L"{speakers}").frames < 24000; ++i) Sleep(5);
  p.g.control->Stop();
  const std::vector<float> played = Played(L"{speakers}");
  std::vector<long> frames;
  // Silent frames are left out and the others turned back into their index, so a gap in the input
  // shows as a step larger than 1.
  for (size_t f = 0; f < played.size() / 2; ++f)
    if (played[2 * f] != 0.0f) frames.push_back(std::lround(played[2 * f] * 65536.0) - 1);
  ASSERT_GT(frames.size(), 9600u);
  long largest = 0;
  int jumps = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const long step = frames[i] - frames[i - 1];
    // A step of 0 or less would mean that a frame was repeated or played out of order.
    ASSERT_GT(step, 0) << i;
    if (step > 1) ++jumps, largest = std::max(largest, step - 1);
  }
  // The frames buffered during the pause play from the first one on. The loss then comes in a
  // single piece of about 24000 frames, half a second, with 25 ms of tolerance.
  EXPECT_EQ(frames[0], 0);
  EXPECT_EQ(jumps, 1);
  EXPECT_NEAR(largest, 24000, 1200);
}

TEST(PlacidGraphTest, AnExclusiveEndpointFreedWhilePausedPlaysOnWhereItWas) {
  UseAudioEndpoints(kEndpoints);
  // The source hands out the first 20 of its 25 samples until the graph runs
  // again, so that the pause lands inside the stream even when a busy machine
  // is slow to pause it; it is let go before the graph stops.
  struct Gate {
    // 20 of the 25 samples are 19200 frames, or 400 ms. The pause comes after about 200 ms of
    // sound, so input is left for afterwards.
    HANDLE handle = CreateSemaphoreW(nullptr, 20, 1000, nullptr);
    ~Gate() { CloseHandle(handle); }
  } gate;
  PlacidGraph p(SettingsFor(L"{dac}", TRUE));
  // The order of declaration matters, because destruction runs backwards: the opener first frees a
  // source that still waits, then the graph stops, and last the semaphore is closed. A failed
  // ASSERT leaves by the same way without hanging.
  struct Opener {
    HANDLE handle;
    ~Opener() { ReleaseSemaphore(handle, 100, nullptr); }
  } opener{gate.handle};
  std::vector<int16_t> ramp(24000 * 2);  // each frame holds its number
  // Frames are numbered 1 to 24000: above 0 to differ from silence, and within the range of 16
  // bits. Both sides carry the same number.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i / 2 + 1);
  std::vector<BYTE> bytes(ramp.size() * 2);
  std::memcpy(bytes.data(), ramp.data(), bytes.size());
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  p.Connect(format, Chunks(bytes, format.Format, 960));
  p.source->Stream(0)->gate = gate.handle;
  // The frame numbers played so far, read from the left side only and without the silent frames.
  auto sound = [] {
    const auto recording = Recording(L"{dac}");
    std::vector<int16_t> played(recording.data.size() / 2), values;
    if (!played.empty()) std::memcpy(played.data(), recording.data.data(), played.size() * 2);
    for (size_t i = 0; i < played.size(); i += 2)
      if (played[i]) values.push_back(played[i]);
    return values;
  };
  ASSERT_TRUE(SUCCEEDED(p.g.control->Run()));
  for (int i = 0; i < 400 && sound().size() < 9600; ++i) Sleep(5);
  ASSERT_TRUE(SUCCEEDED(p.g.control->Pause()));
  // The endpoint goes back to the system 200 ms after the pause.
  auto released = [&] {
    CAutoLock lock(p.raw->Core()->Lock());
    auto* device = dynamic_cast<AudioDeviceEvent*>(p.raw->Core()->Device());
    return device && device->IsReleased();
  };
  for (DWORD waited = 0; waited < kGenerousMs && !released(); waited += 5) Sleep(5);
  ASSERT_TRUE(released());
  {
    // Released: another client may open the endpoint exclusively.
    CComPtr<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)),
              S_OK);
    CComPtr<IMMDevice> device;
    ASSERT_EQ(enumerator->GetDevice(L"{dac}", &device), S_OK);
    CComPtr<IAudioClient> client;
    device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    WAVEFORMATEXTENSIBLE f = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
    // An exclusive client gets the endpoint only if no other holds it, so success proves the
    // release. The client goes at the end of this block, before the graph runs again; otherwise it
    // would keep the renderer out.
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 200000, 0, &f.Format, nullptr), S_OK);
  }
  const int16_t beforePause = sound().back();
  // Makes sure that the pause fell inside the stream; with everything played there would be
  // nothing to resume.
  ASSERT_LT(beforePause, ramp.back());
  ASSERT_TRUE(SUCCEEDED(p.g.control->Run()));
  ReleaseSemaphore(gate.handle, 100, nullptr);
  ASSERT_TRUE(p.g.WaitFor(EC_COMPLETE, kGenerousMs));
  // The ramp goes on where it was: what the released client held but had not
  // played (its 10 ms buffer) is gone. Otherwise only starts that come late
  // (a busy machine) lose frames: each drops the frames it missed from the
  // input that follows it, up to the stream's end, and the renderer counts
  // them: every frame is played in order or counted.
  const std::vector<int16_t> played = sound();
  // Each number occurs once in the ramp, so this finds the very last frame heard before the pause.
  const auto resume = std::find(played.begin(), played.end(), beforePause);
  ASSERT_NE(resume, played.end());
  ASSERT_NE(resume + 1, played.end());
  EXPECT_GT(resume[1], beforePause);
  // 10 ms are 480 frames. If 9600 was the last number before the pause, the next may be anything
  // from 9601 to 10081.
  EXPECT_LE(resume[1], beforePause + 1 + 480);
  // Playback that begins with frame 7 has already lost six. Further losses are added from the
  // gaps, where a step from 100 to 105 means four frames.
  int64_t skipped = played[0] - 1;
  for (auto at = played.begin() + 1; at != played.end(); ++at) {
    ASSERT_GT(*at, at[-1]) << (at - played.begin());
    // The gap at the resume is left out: those frames went with the released client's buffer and
    // not with a late start, so the renderer's counter doesn't hold them.
    if (at - 1 != resume) skipped += *at - at[-1] - 1;
  }
  skipped += ramp.back() - played.back();  // dropped at the end
  {
    CAutoLock lock(p.raw->Core()->Lock());
    EXPECT_EQ(skipped, p.raw->Core()->FramesDroppedForLateStarts());
  }
}

TEST(PlacidGraphTest, ResamplingKeepsDistortionAndNoiseHundredDecibelsDown) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{speakers}"));
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
  p.Connect(format, Chunks(AsBytes(Sine(997, 44100, 2, 44100, 0.5)), format.Format, 441));
  p.PlayToEnd(L"{speakers}");
  const std::vector<float> played = Played(L"{speakers}");
  // Leaves out the first 100 ms, where the resampler is still settling, and stops after another
  // 800 ms, well before the end of the one second of tone.
  const size_t begin = FirstSound(played, 2) + 4800, end = begin + 38400;
  ASSERT_GE(played.size() / 2, end);
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (size_t f = begin; f < end; ++f) {
    const double s = std::sin(2 * M_PI * 997 * f / 48000.0), c = std::cos(2 * M_PI * 997 * f / 48000.0);
    ss += s * s, sc += s * c, cc += c * c, xs += played[2 * f] * s, xc += played[2 * f] * c;
  }
  // A least squares fit of a sine and a cosine at 997 Hz, solved from the two normal equations. It
  // finds level and phase by itself, so neither a delay nor a small change of gain counts as
  // distortion.
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double signal = 0, residual = 0;
  for (size_t f = begin; f < end; ++f) {
    const double fit = a * std::sin(2 * M_PI * 997 * f / 48000.0) + b * std::cos(2 * M_PI * 997 * f / 48000.0);
    signal += fit * fit;
    // What the fitted tone doesn't explain is distortion and noise together.
    residual += (played[2 * f] - fit) * (played[2 * f] - fit);
  }
  // These are sums of squares, hence the factor 10: -100 dB means that the residual has less than
  // 1e-10 of the tone's power.
  EXPECT_LT(10 * std::log10(residual / signal), -100.0);
}

TEST(PlacidGraphTest, VolumeAndBalanceInHundredthsOfADecibel) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{speakers}"));
  CComQIPtr<IBasicAudio> basic = p.filter.p;
  ASSERT_TRUE(basic);
  struct VolumeCase {
    LONG put;
    HRESULT result;
    LONG got;
  } volumes[] = {{1, E_FAIL, 0}, {-10001, E_FAIL, 0}, {-1000, S_OK, -1000}, {-1, S_OK, 0}, {0, S_OK, 0}};
  // The cases run in order on one filter. The two refused values must leave the volume at its
  // initial 0, and -1 is accepted but reads back as 0.
  for (const VolumeCase& c : volumes) {
    EXPECT_EQ(basic->put_Volume(c.put), c.result) << c.put;
    // 99 can't be a valid volume, so a call that succeeds without writing its result is noticed.
    LONG got = 99;
    EXPECT_EQ(basic->get_Volume(&got), S_OK);
    EXPECT_EQ(got, c.got) << c.put;
  }
  EXPECT_EQ(basic->get_Volume(nullptr), E_POINTER);
  EXPECT_EQ(basic->put_Balance(10001), E_FAIL);
  // -10000 is -100 dB, a factor of 1e-5 on the right side; the left keeps its level.
  ASSERT_EQ(basic->put_Balance(-10000), S_OK);
  LONG balance = 0;
  EXPECT_EQ(basic->get_Balance(&balance), S_OK);
  EXPECT_EQ(balance, -10000);
  ASSERT_EQ(basic->put_Volume(-2000), S_OK);  // a tenth

  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  p.Connect(format, Chunks(AsBytes(std::vector<float>(4800 * 2, 0.5f)), format.Format, 960));
  p.PlayToEnd(L"{speakers}");
  const std::vector<float> played = Played(L"{speakers}");
  const size_t first = FirstSound(played, 2);
  ASSERT_LT(first + 100, played.size() / 2);
  // The left side of the tenth frame after the first sound: 0.5 times a tenth is 0.05. The sample
  // after it is the right side, 0.05 * 1e-5 = 5e-7.
  EXPECT_FLOAT_EQ(played[2 * first + 20], 0.05f);
  EXPECT_NEAR(played[2 * first + 21], 0.05 * 1e-5, 1e-9);

  // Volume and balance are the two active stages now.
  CComQIPtr<IStatusPageData> status = p.filter.p;
  StatusSnapshot snapshot;
  snapshot.processors = p.raw->Core()->GetActiveProcessors();
  EXPECT_EQ(StatusRows(snapshot)[9].second, L"Volume, Balance");
}

TEST(PlacidGraphTest, GuidanceIsRefusedWhileABitstreamPlays) {
  UseAudioEndpoints(kEndpoints);
  PlacidGraph p(SettingsFor(L"{hdmi}"));
  WAVEFORMATEXTENSIBLE ac3 = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  ac3.Format.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
  // Four samples of 1536 frames, the length of one AC3 frame, at 4 bytes per frame. The graph is
  // only connected and not run, so the refusals depend on the connected type alone.
  p.Connect(ac3, Chunks(std::vector<BYTE>(6144 * 4, 0), ac3.Format, 1536));
  CComQIPtr<IGuidedReclock> guided = p.filter.p;
  ASSERT_TRUE(guided);
  EXPECT_EQ(guided->StartGuidance(1.001), E_FAIL);
  EXPECT_EQ(guided->ShiftTime(10000), E_FAIL);
  // Stopping is no error when no guidance runs; S_FALSE says that there was nothing to stop.
  EXPECT_EQ(guided->StopGuidance(), S_FALSE);
  LONGLONG now = 0;
  EXPECT_EQ(guided->ReadTimeNow(nullptr), E_POINTER);
  EXPECT_EQ(guided->ReadTimeNow(&now), S_OK);
  StatusSnapshot snapshot;
  snapshot.inputFormat = p.raw->Core()->InputFormat();
  const auto rows = StatusRows(snapshot);
  EXPECT_EQ(rows[4].second, L"Yes");
  // The snapshot has no backend, so the output side after the arrow is only a dash.
  EXPECT_EQ(rows[6].second, L"AC3/DTS -> -");
  EXPECT_EQ(rows[7].second, L"-");

  // With PCM guidance starts, moves the clock at its rate and stops: on the
  // test's own performance counter, 100 ms of it move the clock 200 ms.
  qmv::platform::SimulatedPerformanceCounter counter;
  PlacidGraph pcm(SettingsFor(L"{speakers}"));
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  pcm.Connect(format, Chunks(AsBytes(std::vector<float>(4800 * 2, 0.1f)), format.Format, 960));
  CComQIPtr<IGuidedReclock> pcmGuided = pcm.filter.p;
  // A rate of 2 is far from any real correction, but makes the clock's movement plain to see. The
  // counter moves only by Advance, so the difference of the two readings can be compared exactly.
  ASSERT_EQ(pcmGuided->StartGuidance(2.0), S_OK);
  LONGLONG t1 = 0, t2 = 0;
  pcmGuided->ReadTimeNow(&t1);
  counter.Advance(1000000);
  pcmGuided->ReadTimeNow(&t2);
  EXPECT_EQ(t2 - t1, 2000000);
  EXPECT_EQ(pcmGuided->StopGuidance(), S_OK);
  EXPECT_EQ(pcmGuided->StopGuidance(), S_FALSE);
}

TEST(PlacidStatusPageTest, TheTemplateFitsTheNamesAndTheRowsReadAsTheySay) {
  StatusSnapshot none;
  none.externalClock = true;
  const auto rows = StatusRows(none);
  ASSERT_EQ(rows.size(), 10u);
  // Without a format, backend or processors each of these rows falls back to a dash. Only row 5
  // has a value, because the clock's source is always known.
  for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9}) EXPECT_EQ(rows[i].second, L"-") << i;
  EXPECT_EQ(rows[5].second, L"Graph Clock");

  // The dialog's width: 80 more than the value column.
  auto width = [](const std::vector<BYTE>& bytes) {
    int16_t cx = 0;
    std::memcpy(&cx, bytes.data() + 14, 2);
    return cx - 80;
  };
  EXPECT_EQ(width(BuildStatusTemplate(none, false)), 200);
  EXPECT_EQ(width(BuildStatusTemplate(none, true)), 130);
  StatusSnapshot named;
  named.backend = std::make_shared<AudioDeviceBackend>();
  named.backend->adapterName = std::make_shared<std::wstring>(L"A");
  named.backend->endpointName = std::make_shared<std::wstring>(
      L"A very long endpoint name of a receiver behind two adapters and a switch in the living room");
  // 200 and 130 are the widths without names. The value column has to grow when a name needs more
  // room.
  EXPECT_GT(width(BuildStatusTemplate(named, true)), 200);

  // The template: a DLGTEMPLATE with 21 items, the first a group box.
  const std::vector<BYTE> bytes = BuildStatusTemplate(none, false);
  uint32_t style = 0;
  uint16_t items = 0;
  std::memcpy(&style, bytes.data(), 4);
  std::memcpy(&items, bytes.data() + 8, 2);
  // WS_CHILD, as a property page needs, together with DS_SETFONT and DS_FIXEDSYS, 0x40 and 0x08.
  EXPECT_EQ(style, 0x40000048u);
  EXPECT_EQ(items, 21);

  WAVEFORMATEXTENSIBLE hd{};
  hd.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  // 22 is the size of the part that WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX. FormatText gets
  // only the base structure, so the tag and this size are what announce the sub-format behind it.
  hd.Format.cbSize = 22;
  hd.Format.nChannels = 8;
  hd.Format.nSamplesPerSec = 192000;
  hd.Format.wBitsPerSample = 16;
  hd.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP;
  EXPECT_EQ(FormatText(hd.Format), L"TrueHD");
  hd.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  // 24 valid bits in a container of 32: the text names the valid bits and marks the rest as
  // padding.
  hd.Samples.wValidBitsPerSample = 24;
  hd.Format.wBitsPerSample = 32;
  EXPECT_EQ(FormatText(hd.Format), L"PCM-24 (Padded)");
}

}  // namespace
