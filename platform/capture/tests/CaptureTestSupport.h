// What the capture tests share: a clock the test moves by hand and a sink
// that keeps every sample it gets at once, whatever its time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/TestPattern.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture::test {

// A clock the test moves by hand.
class ManualClock final : public IReferenceClock {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IReferenceClock)) return E_NOINTERFACE;
    *ppv = static_cast<IReferenceClock*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }  // lives on the test's stack
  STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
    *t = m_now;
    return S_OK;
  }
  STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
  void Set(REFERENCE_TIME t) { m_now = t; }

 private:
  std::atomic<REFERENCE_TIME> m_now{0};
  std::atomic<ULONG> m_refs{1};
};

// A graph run on a clock the test moves: Start gives the graph the clock
// and runs it; the test stops it and takes the clock away before the clock goes.
struct ClockedRun {
  ManualClock clock;
  ATL::CComPtr<IMediaFilter> media;
  ATL::CComPtr<IMediaControl> control;
  HRESULT Start(IGraphBuilder* graph) {
    HRESULT hr = graph->QueryInterface(&media);
    if (SUCCEEDED(hr)) hr = media->SetSyncSource(&clock);
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(&control);
    if (SUCCEEDED(hr)) hr = control->Run();
    return hr;
  }
};

DEFINE_GUID(kRecorderClsid, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0xF1);

struct Taken {
  bool timed = false;
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = 0, stop = 0;
  LONGLONG mediaStart = 0;
};

class CRecorder;

// Takes every sample at once, whatever its time, unless told to hold the
// samples that come: then Receive waits until let go.
class CRecorderPin final : public CBaseInputPin {
 public:
  CRecorderPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, std::mutex& samplesLock, std::vector<Taken>& samples)
      : CBaseInputPin(L"Recorder", filter, lock, phr, L"In"), m_samplesLock(samplesLock), m_samples(samples) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_hold = hold;
    m_gate.notify_all();
  }
  // Waits (bounded) until a sample waits in Receive.
  bool WaitForHeldSample() {
    std::unique_lock<std::mutex> lock(m_gateLock);
    return m_gate.wait_for(lock, std::chrono::seconds(20), [this] { return m_held > 0; });
  }
  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    {
      std::unique_lock<std::mutex> lock(m_gateLock);
      ++m_held;
      m_gate.notify_all();
      m_gate.wait(lock, [this] { return !m_hold; });
      --m_held;
    }
    Taken t;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    t.bytes.assign(data, data + sample->GetActualDataLength());
    t.timed = SUCCEEDED(sample->GetTime(&t.start, &t.stop));
    LONGLONG mediaStop = 0;
    sample->GetMediaTime(&t.mediaStart, &mediaStop);
    std::lock_guard<std::mutex> lock(m_samplesLock);
    m_samples.push_back(std::move(t));
    return S_OK;
  }

 private:
  std::mutex& m_samplesLock;
  std::vector<Taken>& m_samples;
  std::mutex m_gateLock;
  std::condition_variable m_gate;
  bool m_hold = false;
  int m_held = 0;
};

class CRecorder final : public CBaseFilter {
 public:
  CRecorder() : CBaseFilter(L"Recorder", nullptr, &m_lock, kRecorderClsid) {
    HRESULT hr = S_OK;
    m_pin = std::make_unique<CRecorderPin>(this, &m_lock, &hr, m_samplesLock, m_samples);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
  void Hold(bool hold) { m_pin->Hold(hold); }
  bool WaitForHeldSample() { return m_pin->WaitForHeldSample(); }
  std::vector<Taken> Samples() {
    std::lock_guard<std::mutex> lock(m_samplesLock);
    return m_samples;
  }
  // Waits (bounded) until `count` samples came; the wait is for the worker
  // thread to get there, never a measure of speed.
  bool WaitFor(std::size_t count) {
    for (int i = 0; i < 20000; ++i) {
      {
        std::lock_guard<std::mutex> lock(m_samplesLock);
        if (m_samples.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  CCritSec m_lock;
  std::mutex m_samplesLock;
  std::vector<Taken> m_samples;
  std::unique_ptr<CRecorderPin> m_pin;
};

// Connects the source's capture pin to a recorder and runs both on `clock`;
// the first failure.
inline HRESULT StartCapture(IBaseFilter* source, CRecorder& recorder, ManualClock& clock) {
  ATL::CComPtr<IPin> out = qmv::testing::FirstPin(source, PINDIR_OUTPUT);
  ATL::CComPtr<IPin> in = qmv::testing::FirstPin(&recorder, PINDIR_INPUT);
  HRESULT hr = out->Connect(in, nullptr);
  if (SUCCEEDED(hr)) hr = source->SetSyncSource(&clock);
  if (SUCCEEDED(hr)) hr = recorder.SetSyncSource(&clock);
  if (SUCCEEDED(hr)) hr = recorder.Pause();
  if (SUCCEEDED(hr)) hr = source->Pause();
  if (SUCCEEDED(hr)) hr = recorder.Run(0);
  if (SUCCEEDED(hr)) hr = source->Run(0);
  return hr;
}
// Stops both, takes them apart and their clock away; the stops' failure.
inline HRESULT FinishCapture(IBaseFilter* source, CRecorder& recorder) {
  HRESULT hr = source->Stop();
  const HRESULT stopped = recorder.Stop();
  if (SUCCEEDED(hr)) hr = stopped;
  qmv::testing::FirstPin(source, PINDIR_OUTPUT)->Disconnect();
  qmv::testing::FirstPin(&recorder, PINDIR_INPUT)->Disconnect();
  source->SetSyncSource(nullptr);
  recorder.SetSyncSource(nullptr);
  return hr;
}

// Pushes the samples it is given, one after another as fast as they are
// taken, in one media type, sample n with the times [n, n+1) frame times.
class CFramesStream final : public CSourceStream {
 public:
  CFramesStream(HRESULT* phr, CSource* parent, const CMediaType& type, std::vector<std::vector<BYTE>> samples,
                REFERENCE_TIME frameTime)
      : CSourceStream(L"Frames", phr, parent, L"Out"),
        m_type(type),
        m_samples(std::move(samples)),
        m_frameTime(frameTime) {}
  HRESULT GetMediaType(CMediaType* mt) override {
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    std::size_t largest = 1;
    for (const auto& s : m_samples) largest = std::max(largest, s.size());
    props->cBuffers = std::max<long>(props->cBuffers, 2);
    props->cbBuffer = std::max<long>(props->cbBuffer, static_cast<long>(largest));
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (m_sent >= m_samples.size()) return S_FALSE;
    const std::vector<BYTE>& bytes = m_samples[m_sent];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::copy(bytes.begin(), bytes.end(), data);
    sample->SetActualDataLength(static_cast<long>(bytes.size()));
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_sent) * m_frameTime, stop = start + m_frameTime;
    sample->SetTime(&start, &stop);
    ++m_sent;
    return S_OK;
  }

 private:
  CMediaType m_type;
  std::vector<std::vector<BYTE>> m_samples;
  REFERENCE_TIME m_frameTime;
  std::size_t m_sent = 0;
};

class CFramesSource final : public CSource {
 public:
  CFramesSource(const CMediaType& type, std::vector<std::vector<BYTE>> samples, REFERENCE_TIME frameTime)
      : CSource(L"Frames", nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    new CFramesStream(&hr, this, type, std::move(samples), frameTime);
  }
};

// A file's bytes cut into frames of `frameBytes`.
inline std::vector<std::vector<BYTE>> SplitFrames(const std::vector<BYTE>& bytes, std::size_t frameBytes) {
  std::vector<std::vector<BYTE>> frames;
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
  return frames;
}

// Writes a 16-bit stereo PCM WAV at `rate` whose sample (frame, channel) is
// value(frame, channel), and returns its data chunk.
inline std::vector<BYTE> WriteTestWav(const std::filesystem::path& path, int frames, uint32_t rate,
                                      const std::function<int16_t(int, int)>& value) {
  std::vector<BYTE> data;
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      const int16_t v = value(i, ch);
      data.push_back(static_cast<BYTE>(v & 0xFF));
      data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
  auto le = [](std::ofstream& f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  le(f, 36 + static_cast<uint32_t>(data.size()), 4);
  f.write("WAVEfmt ", 8);
  le(f, 16, 4);
  le(f, 1, 2);  // PCM
  le(f, 2, 2);  // channels
  le(f, rate, 4);
  le(f, rate * 4, 4);
  le(f, 4, 2);  // block
  le(f, 16, 2);
  f.write("data", 4);
  le(f, static_cast<uint32_t>(data.size()), 4);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return data;
}

// A raw DV file (as ffmpeg's "-f dv" writes it) of `frames` frames of the
// test pattern, each showing its number, at 720x576 and 25 a second (`pal`)
// or 720x480 and 30000/1001, with the sound of `wav` (48 kHz 16-bit stereo,
// at least as long); its bytes, none when ffmpeg fails.
inline std::vector<BYTE> MakeTestPatternDv(const std::filesystem::path& file, bool pal, int frames,
                                           const std::filesystem::path& wav) {
  const int height = pal ? 576 : 480;
  CTestPattern pattern;
  if (!pattern.Prepare(MEDIASUBTYPE_YUY2, 720, height)) return {};
  const std::filesystem::path raw = file.string() + ".yuv";
  {
    std::ofstream out(raw, std::ios::binary);
    std::vector<BYTE> picture(pattern.FrameBytes());
    for (int n = 0; n < frames; ++n) {
      pattern.Draw(static_cast<unsigned long>(n), picture.data());
      out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
  }
  const std::string rate = pal ? "25" : "30000/1001";
  const double seconds = frames * (pal ? 0.04 : 1001.0 / 30000.0);
  int status = 0;
  qmv::testing::RunAndCapture("ffmpeg -v error -f rawvideo -pix_fmt yuyv422 -s 720x" + std::to_string(height) + " -r " +
                                  rate + " -i '" + raw.string() + "' -i '" + wav.string() + "' -t " +
                                  std::to_string(seconds) + " -pix_fmt " + (pal ? "yuv420p" : "yuv411p") +
                                  " -c:v dvvideo -c:a pcm_s16le -f dv -y '" + file.string() + "' 2>&1",
                              &status);
  std::filesystem::remove(raw);
  if (status != 0) return {};
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A filter graph and a capture graph builder over it.
struct CaptureGraph {
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComPtr<ICaptureGraphBuilder2> builder;
  HRESULT Make() {
    HRESULT hr = graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr)) hr = builder.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr)) hr = builder->SetFiltergraph(graph);
    return hr;
  }
};

// What ffmpeg reads back from a recording: the test pattern's number of each
// video frame (none when ffmpeg fails), the sound as 16-bit samples, and
// ffprobe's "codec,frames" of the video stream.
struct Recorded {
  std::vector<unsigned long> frames;
  std::string sound;
  std::string probe;
};

inline Recorded ReadRecording(const std::filesystem::path& file, int width, int height) {
  Recorded r;
  int status = 0;
  const std::string raw = qmv::testing::RunAndCapture(
      "ffmpeg -v error -i '" + file.string() + "' -map 0:v -vsync passthrough -f rawvideo -pix_fmt gray -", &status);
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height;
  if (status == 0 && raw.size() % frameBytes == 0)
    for (std::size_t i = 0; i < raw.size() / frameBytes; ++i)
      r.frames.push_back(
          ReadTestPatternNumber(reinterpret_cast<const BYTE*>(raw.data()) + i * frameBytes, width, height, width, 1));
  r.sound = qmv::testing::RunAndCapture(
      "ffmpeg -v error -i '" + file.string() + "' -map 0:a -f s16le -acodec pcm_s16le -", &status);
  if (status != 0) r.sound.clear();
  r.probe = qmv::testing::RunAndCapture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,nb_read_frames -of csv=p=0 '" +
          file.string() + "'",
      &status);
  return r;
}

}  // namespace qmv::platform::capture::test
