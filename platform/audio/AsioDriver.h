// The layer's ASIO driver object: what every driver does the same way (its
// settings, buffers, callbacks and the thread that switches the halves), over
// an output that plays each half-buffer: a virtual one that records it at its
// own pace, or an ALSA hardware device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AsioDrivers.h"

namespace qmv::platform::audio {

enum AsioRefusal : unsigned {
  kRefuseInit = 1u << 0,
  kRefuseCanRate = 1u << 1,
  kRefuseSetRate = 1u << 2,
  kRefuseGetRate = 1u << 3,
  kRefuseChannels = 1u << 4,
  kRefuseChannelInfo = 1u << 5,
  kRefuseBufferSize = 1u << 6,
  kRefuseCreateBuffers = 1u << 7,
  kRefuseHalfBuffer = 1u << 8,
  kRefuseStart = 1u << 9,
  kRefuseStop = 1u << 10,
  kRefuseLatencies = 1u << 11,
  kRefuseIoFormat = 1u << 12,
  kRefuseDsd = 1u << 13,
  kRefuseOutputReady = 1u << 14,
};

// What a driver offers and how it behaves.
struct AsioDriverSpec {
  std::wstring name;
  CLSID clsid{};
  std::wstring description;
  LONG inputs = 0;
  LONG outputs = 2;
  std::vector<ASIOSampleType> types;  // one per output
  std::vector<double> rates{44100, 48000, 88200, 96000, 176400, 192000};
  ASIOSampleType dsdType = -1;  // ASIOSTDSDInt8MSB1 or ASIOSTDSDInt8LSB1; -1: no native DSD
  std::vector<double> dsdRates{2822400, 5644800, 11289600, 22579200};
  LONG minSize = 64, maxSize = 4096, preferredSize = 512, granularity = -1;
  LONG inputLatency = 0;
  LONG outputLatency = -1;  // -1: the preferred buffer size
  bool realtime = true;
  double startRate = 0;  // 0: the first of rates
  bool outputReady = true;
  UINT64 rateChangeAfter = 0;
  double rateChangeTo = 0;
  UINT64 resetAfter = 0;
  unsigned refusals = 0;
  bool record = true;
};

// Bytes of one sample of a channel type in a half-buffer (DSD: one byte
// carries eight samples, see HalfBufferBytes).
UINT32 AsioSampleBytes(ASIOSampleType type);
// A half-buffer's bytes for `frames` samples of `type`.
size_t HalfBufferBytes(ASIOSampleType type, LONG frames);
// The idle byte of a DSD channel: the same silence pattern in either bit order.
BYTE DsdIdleByte(ASIOSampleType type);

// Where the halves go once the host has filled them.
class AsioOutput {
 public:
  virtual ~AsioOutput() = default;
  // Before the first switch: the driver's rate, mode and the channels with
  // buffers (driver channel numbers, their types), `frames` samples a half.
  virtual ASIOError Open(double rate, bool dsd, const std::vector<LONG>& channels,
                         const std::vector<ASIOSampleType>& types, LONG frames) = 0;
  // Plays one half of every channel (in the order Open named them); false
  // when the device is gone. Paces the stream unless the output is fast.
  virtual bool Play(const std::vector<const BYTE*>& halves) = 0;
  virtual void Close() = 0;
  // Samples the output holds beyond the two halves (added to the latency).
  virtual LONG ExtraLatency() const { return 0; }
};

// The shared record of a virtual driver: every instance of its class writes
// what it did here, for the tests and headless runs to look at.
struct VirtualAsioRecord {
  std::mutex lock;
  VirtualAsioState state;
  VirtualAsioRecording recording;
};

class AsioDriver final : public IASIO {
 public:
  // `probe` fills in what only the device can say (the ALSA driver's types and
  // rates) when init is called; it answers false with a message when the
  // device cannot be used.
  using Probe = std::function<bool(AsioDriverSpec* spec, std::string* error)>;
  using OutputFactory = std::function<std::unique_ptr<AsioOutput>(const AsioDriverSpec& spec)>;
  AsioDriver(AsioDriverSpec spec, Probe probe, OutputFactory makeOutput, std::shared_ptr<VirtualAsioRecord> record);
  ~AsioDriver();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  ASIOBool init(void* sysHandle) override;
  void getDriverName(char* name) override;
  LONG getDriverVersion() override { return 1; }
  void getErrorMessage(char* string) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
  ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) override;
  ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
  ASIOError setClockSource(LONG reference) override;
  ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                          ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override { return ASE_NotPresent; }
  ASIOError future(LONG selector, void* opt) override;
  ASIOError outputReady() override;

 private:
  struct Channel {
    LONG number;
    ASIOSampleType type;
    std::vector<BYTE> halves[2];
    bool missingSecond = false;
  };
  bool Refuses(unsigned what) const { return (m_spec.refusals & what) != 0; }
  bool Dsd() const { return m_ioFormat == kASIODSDFormat; }
  bool RateOffered(double rate) const;
  ASIOSampleType TypeOf(LONG output) const;
  ASIOError Fail(ASIOError error, const char* message);
  void Run();
  void Publish();  // copies the state to the virtual record
  bool StopRequested();

  std::atomic<ULONG> m_ref{1};
  AsioDriverSpec m_spec;
  Probe m_probe;
  OutputFactory m_makeOutput;
  std::shared_ptr<VirtualAsioRecord> m_record;
  std::string m_error;
  bool m_initialised = false;
  ASIOIoFormatType m_ioFormat = kASIOPCMFormat;
  std::atomic<double> m_rate{0};  // the driver's thread changes it when told to
  LONG m_bufferSize = 0;
  std::vector<Channel> m_channels;
  ASIOCallbacks m_callbacks{};
  std::unique_ptr<AsioOutput> m_output;
  std::thread m_thread;
  std::mutex m_runLock;
  std::condition_variable m_runWake;
  bool m_stop = false;
  bool m_started = false;
  std::atomic<UINT64> m_samplePosition{0};
};

// Virtual drivers from description text (the format in AsioDrivers.h),
// appended to `specs`; false with a reason when it does not read.
bool ParseAsioDriverDescription(const std::string& text, std::vector<AsioDriverSpec>* specs, std::string* error);

// The class objects of the listed drivers and the COM hook that lists them
// when first asked.
void RegisterAsioDriverClasses();

}  // namespace qmv::platform::audio
