/*
 * Implements an ASIO driver whose sound goes to an exchangeable AsioOutput. A host calls init,
 * which probes the device and completes the spec, then createBuffers, which allocates two halves
 * per output, then start, which opens the output and launches a thread. That thread asks the host
 * to fill one half, passes it to the output and swaps to the other, until stop sets m_stop under
 * m_runLock. Publish mirrors the state into a shared record where one was supplied. Refusal flags
 * in the spec make single calls fail on request.
 */
#include "platform/audio/AsioDriver.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/com/comclasses.h"

namespace qmv::platform::audio {

// Bytes of one stored element. For the two packed DSD types that byte holds eight samples, so
// sizes in samples must go through HalfBufferBytes. Types not listed count as 4 bytes, which
// covers the 32-bit containers and 32-bit float.
UINT32 AsioSampleBytes(ASIOSampleType type) {
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
      return 3;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
      return 8;
    case ASIOSTDSDInt8LSB1:
    case ASIOSTDSDInt8MSB1:
    case ASIOSTDSDInt8NER8:
      return 1;
    default:
      return 4;
  }
}

// 1024 frames take 128 bytes as packed DSD, 3072 as 24-bit PCM and 4096 as 32-bit.
size_t HalfBufferBytes(ASIOSampleType type, LONG frames) {
  if (type == ASIOSTDSDInt8LSB1 || type == ASIOSTDSDInt8MSB1) return static_cast<size_t>(frames) / 8;
  return static_cast<size_t>(frames) * AsioSampleBytes(type);
}

// The two values are the same pattern with the bit order reversed, 10010110 and 01101001. Each has
// four ones and four zeros, which averages to silence in DSD, whereas a zero byte would be full
// deflection.
BYTE DsdIdleByte(ASIOSampleType type) { return type == ASIOSTDSDInt8MSB1 ? 0x96 : 0x69; }

AsioDriver::AsioDriver(AsioDriverSpec spec, Probe probe, OutputFactory makeOutput,
                       std::shared_ptr<VirtualAsioRecord> record)
    : m_spec(std::move(spec)),
      m_probe(std::move(probe)),
      m_makeOutput(std::move(makeOutput)),
      m_record(std::move(record)) {}

// The thread works on this object, so it has to be stopped before the members go. The error
// returned when no buffers exist is of no interest here.
AsioDriver::~AsioDriver() { disposeBuffers(); }

STDMETHODIMP AsioDriver::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The driver answers its own class identifier: hosts ask for it as the interface.
  if (riid == IID_IUnknown || riid == m_spec.clsid) {
    *ppv = static_cast<IASIO*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) AsioDriver::AddRef() { return ++m_ref; }

// The count is kept in a local because the member is gone after the delete.
STDMETHODIMP_(ULONG) AsioDriver::Release() {
  ULONG left = --m_ref;
  if (left == 0) delete this;
  return left;
}

// Stores the text for getErrorMessage and hands the code back, so a caller can fail in one return
// statement.
ASIOError AsioDriver::Fail(ASIOError error, const char* message) {
  m_error = message;
  return error;
}

// A later init keeps the probed spec and the current rate, while a failed probe leaves the driver
// uninitialised so that init can be tried again.
ASIOBool AsioDriver::init(void*) {
  if (Refuses(kRefuseInit)) {
    m_error = "The driver refuses to start.";
    return ASIOFalse;
  }
  if (!m_initialised && m_probe && !m_probe(&m_spec, &m_error)) return ASIOFalse;
  // TypeOf indexes types by output number, so the list is padded with its last type: 4 outputs
  // with one 24-bit entry become four 24-bit entries.
  if (m_spec.types.size() < static_cast<size_t>(m_spec.outputs)) {
    m_spec.types.resize(m_spec.outputs, m_spec.types.empty() ? ASIOSTInt32LSB : m_spec.types.back());
  }
  if (m_spec.outputLatency < 0) m_spec.outputLatency = m_spec.preferredSize;
  if (!m_initialised) m_rate = m_spec.startRate > 0 ? m_spec.startRate : (m_spec.rates.empty() ? 0 : m_spec.rates[0]);
  m_initialised = true;
  Publish();
  return ASIOTrue;
}

void AsioDriver::getDriverName(char* name) {
  if (!name) return;
  std::string text = std::string(m_spec.name.begin(), m_spec.name.end());
  for (char& c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
  }
  // The host supplies 32 bytes, so at most 31 characters and the terminator are written.
  std::snprintf(name, 32, "%s", text.c_str());
}

void AsioDriver::getErrorMessage(char* string) {
  if (string) std::snprintf(string, 124, "%s", m_error.c_str());
}

ASIOError AsioDriver::getChannels(LONG* numInputChannels, LONG* numOutputChannels) {
  if (!m_initialised) return ASE_NotPresent;
  if (Refuses(kRefuseChannels)) return Fail(ASE_NotPresent, "No channels.");
  if (numInputChannels) *numInputChannels = m_spec.inputs;
  if (numOutputChannels) *numOutputChannels = m_spec.outputs;
  return ASE_OK;
}

ASIOError AsioDriver::getLatencies(LONG* inputLatency, LONG* outputLatency) {
  if (Refuses(kRefuseLatencies)) return Fail(ASE_NotPresent, "No latencies.");
  // Before buffers exist the preferred size stands in for the actual one.
  const LONG size = m_bufferSize ? m_bufferSize : m_spec.preferredSize;
  if (inputLatency) *inputLatency = m_spec.inputLatency;
  if (outputLatency) {
    *outputLatency = m_spec.outputLatency >= 0 ? m_spec.outputLatency : size;
    // The output exists between start and stop, so the figure rises once the driver runs: 1024
    // from the spec plus 4096 of device buffer gives 5120.
    if (m_output) *outputLatency += m_output->ExtraLatency();
  }
  return ASE_OK;
}

ASIOError AsioDriver::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) {
  if (Refuses(kRefuseBufferSize)) return Fail(ASE_NotPresent, "No buffer sizes.");
  if (minSize) *minSize = m_spec.minSize;
  if (maxSize) *maxSize = m_spec.maxSize;
  if (preferredSize) *preferredSize = m_spec.preferredSize;
  if (granularity) *granularity = m_spec.granularity;
  return ASE_OK;
}

// Looks in the list of the current mode with an exact comparison. 2822400 is therefore refused
// until the host has switched to DSD through future().
bool AsioDriver::RateOffered(double rate) const {
  const auto& rates = Dsd() ? m_spec.dsdRates : m_spec.rates;
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

ASIOError AsioDriver::canSampleRate(ASIOSampleRate sampleRate) {
  if (Refuses(kRefuseCanRate)) return Fail(ASE_NoClock, "The rate is not available.");
  return RateOffered(sampleRate) ? ASE_OK : ASE_NoClock;
}

ASIOError AsioDriver::getSampleRate(ASIOSampleRate* sampleRate) {
  if (!sampleRate) return ASE_InvalidParameter;
  *sampleRate = Refuses(kRefuseGetRate) ? m_rate.load() / 2 : m_rate.load();
  return ASE_OK;
}

ASIOError AsioDriver::setSampleRate(ASIOSampleRate sampleRate) {
  if (Refuses(kRefuseSetRate) || !RateOffered(sampleRate)) return Fail(ASE_NoClock, "The rate cannot be set.");
  // While running, setting the rate already in force is accepted; a different one needs a stop
  // first, because the output was opened at the old rate.
  if (m_started && sampleRate != m_rate) return Fail(ASE_InvalidMode, "The driver runs.");
  m_rate = sampleRate;
  Publish();
  return ASE_OK;
}

ASIOError AsioDriver::getClockSources(ASIOClockSource* clocks, LONG* numSources) {
  // Exactly one source is reported, so the host must offer room for at least one.
  if (!clocks || !numSources || *numSources < 1) return ASE_InvalidParameter;
  *clocks = ASIOClockSource{0, -1, -1, ASIOTrue, "Internal"};
  *numSources = 1;
  return ASE_OK;
}

ASIOError AsioDriver::setClockSource(LONG reference) { return reference == 0 ? ASE_OK : ASE_InvalidParameter; }

ASIOError AsioDriver::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
  if (!sPos || !tStamp) return ASE_InvalidParameter;
  // Counts the frames the output has accepted. ASIO carries 64-bit values as two 32-bit halves:
  // 4294967301 is returned as high 1 and low 5.
  const UINT64 position = m_samplePosition.load();
  const UINT64 now = static_cast<UINT64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  *sPos = ASIOSamples{static_cast<ULONG>(position >> 32), static_cast<ULONG>(position)};
  *tStamp = ASIOTimeStamp{static_cast<ULONG>(now >> 32), static_cast<ULONG>(now)};
  return ASE_OK;
}

// Needs an output number below m_spec.outputs and a completed init, which guarantees an entry for
// each output. In DSD mode all outputs share one type.
ASIOSampleType AsioDriver::TypeOf(LONG output) const {
  if (Dsd()) return m_spec.dsdType;
  return m_spec.types[static_cast<size_t>(output)];
}

ASIOError AsioDriver::getChannelInfo(ASIOChannelInfo* info) {
  if (!info) return ASE_InvalidParameter;
  if (Refuses(kRefuseChannelInfo)) return Fail(ASE_NotPresent, "No channel information.");
  // isInput and channel are filled in by the host and select what is described; the remaining
  // fields are answers.
  const LONG count = info->isInput ? m_spec.inputs : m_spec.outputs;
  if (!m_initialised || info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
  info->isActive = ASIOFalse;
  for (const Channel& c : m_channels) {
    if (!info->isInput && c.number == info->channel) info->isActive = ASIOTrue;
  }
  info->channelGroup = 0;
  info->type = info->isInput ? m_spec.types[0] : TypeOf(info->channel);
  std::snprintf(info->name, sizeof info->name, "%s %ld", info->isInput ? "In" : "Out",
                static_cast<long>(info->channel + 1));
  return ASE_OK;
}

// Everything is validated and allocated in a local list first, so a refused call leaves the driver
// without buffers, as before.
ASIOError AsioDriver::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) {
  if (!m_initialised) return ASE_NotPresent;
  if (!m_channels.empty()) return Fail(ASE_InvalidMode, "The buffers exist.");
  if (!bufferInfos || !callbacks || numChannels <= 0) return ASE_InvalidParameter;
  if (Refuses(kRefuseCreateBuffers)) return Fail(ASE_NoMemory, "No memory for the buffers.");
  // A granularity of -1 admits powers of two: 1024 & 1023 is 0, while 1000 & 999 is 992 and is
  // refused. A positive granularity counts steps from minSize, and anything else admits the
  // preferred size alone.
  const bool aligned = m_spec.granularity == -1 ? (bufferSize & (bufferSize - 1)) == 0
                       : m_spec.granularity > 0 ? (bufferSize - m_spec.minSize) % m_spec.granularity == 0
                                                : bufferSize == m_spec.preferredSize;
  if (bufferSize < m_spec.minSize || bufferSize > m_spec.maxSize || !aligned) {
    return Fail(ASE_InvalidMode, "The buffer size is not offered.");
  }
  if (Dsd() && bufferSize % 8 != 0) return Fail(ASE_InvalidMode, "DSD buffers hold whole bytes.");
  std::vector<Channel> channels;
  for (LONG i = 0; i < numChannels; ++i) {
    const ASIOBufferInfo& info = bufferInfos[i];
    if (info.isInput || info.channelNum < 0 || info.channelNum >= m_spec.outputs) {
      return Fail(ASE_InvalidParameter, "No such output.");
    }
    // Outputs must be distinct, because Run copies and records one buffer per output number.
    for (const Channel& c : channels) {
      if (c.number == info.channelNum) return Fail(ASE_InvalidParameter, "An output named twice.");
    }
    Channel channel;
    channel.number = info.channelNum;
    channel.type = TypeOf(info.channelNum);
    const size_t bytes = HalfBufferBytes(channel.type, bufferSize);
    for (auto& half : channel.halves) half.assign(bytes, 0);
    channels.push_back(std::move(channel));
  }
  // The second half is still allocated and merely withheld from the host, so Run can read it as
  // usual.
  if (Refuses(kRefuseHalfBuffer)) channels.back().missingSecond = true;
  m_channels = std::move(channels);
  for (LONG i = 0; i < numChannels; ++i) {
    const Channel& c = m_channels[static_cast<size_t>(i)];
    // The host keeps these pointers, so the halves must not be resized or replaced until
    // disposeBuffers.
    bufferInfos[i].buffers[0] = const_cast<BYTE*>(c.halves[0].data());
    bufferInfos[i].buffers[1] = c.missingSecond ? nullptr : const_cast<BYTE*>(c.halves[1].data());
  }
  m_bufferSize = bufferSize;
  // Copied, so the host's structure need not outlive this call.
  m_callbacks = *callbacks;
  Publish();
  return ASE_OK;
}

ASIOError AsioDriver::disposeBuffers() {
  if (m_started) {
    // The kRefuseStop flag is the one reason stop() fails here. Clearing it, which lasts for the
    // rest of the object's life, lets the second call go through.
    ASIOError stopped = stop();
    if (stopped != ASE_OK) {
      // Buffers the thread may still fill cannot go; stop it regardless.
      m_spec.refusals &= ~kRefuseStop;
      stop();
    }
  }
  if (m_channels.empty()) return ASE_InvalidMode;
  m_channels.clear();
  m_bufferSize = 0;
  Publish();
  return ASE_OK;
}

// Handles the three I/O format selectors together: a query returns the current format, a test
// stops after the capability checks, and a set goes on to change the mode.
ASIOError AsioDriver::future(LONG selector, void* opt) {
  switch (selector) {
    case kAsioCanDoIoFormat:
    case kAsioSetIoFormat:
    case kAsioGetIoFormat: {
      if (Refuses(kRefuseIoFormat)) return ASE_NotPresent;
      auto* format = static_cast<ASIOIoFormat*>(opt);
      if (!format) return ASE_InvalidParameter;
      if (selector == kAsioGetIoFormat) {
        format->FormatType = m_ioFormat;
        return ASE_SUCCESS;
      }
      const bool dsd = format->FormatType == kASIODSDFormat;
      if (!dsd && format->FormatType != kASIOPCMFormat) return ASE_NotPresent;
      if (dsd && (m_spec.dsdType < 0 || Refuses(kRefuseDsd))) return ASE_NotPresent;
      if (selector == kAsioCanDoIoFormat) return ASE_SUCCESS;
      // Repeating the current format succeeds even while buffers exist. A real change does not, as
      // sample type and half size both depend on the mode.
      if (format->FormatType == m_ioFormat) return ASE_SUCCESS;
      if (m_started || !m_channels.empty()) return ASE_InvalidMode;
      m_ioFormat = format->FormatType;
      // Each mode has rates of its own.
      const auto& rates = dsd ? m_spec.dsdRates : m_spec.rates;
      // RateOffered already consults the new mode's list, so this must follow the assignment of
      // m_ioFormat. Coming from 44100 PCM, the rate becomes the first DSD rate, for example
      // 2822400.
      if (!RateOffered(m_rate.load()) && !rates.empty()) m_rate = rates[0];
      Publish();
      return ASE_SUCCESS;
    }
    default:
      return ASE_NotPresent;
  }
}

ASIOError AsioDriver::outputReady() {
  return m_spec.outputReady && !Refuses(kRefuseOutputReady) ? ASE_OK : ASE_NotPresent;
}

// Opens a fresh output for each run. If that fails, m_started stays false and the buffers remain,
// so the host may try again.
ASIOError AsioDriver::start() {
  if (m_channels.empty()) return Fail(ASE_InvalidMode, "No buffers.");
  if (m_started) return ASE_OK;
  if (Refuses(kRefuseStart)) return Fail(ASE_HWMalfunction, "The device does not start.");
  std::vector<LONG> numbers;
  std::vector<ASIOSampleType> types;
  // Numbers and types are listed in the order of m_channels, the same order in which Run later
  // passes the halves to Play.
  for (const Channel& c : m_channels) {
    numbers.push_back(c.number);
    types.push_back(c.type);
  }
  m_output = m_makeOutput(m_spec);
  const ASIOError opened =
      m_output ? m_output->Open(m_rate.load(), Dsd(), numbers, types, m_bufferSize) : ASE_NotPresent;
  if (opened != ASE_OK) {
    m_output.reset();
    return Fail(opened, "The device cannot be opened.");
  }
  {
    std::lock_guard<std::mutex> lock(m_runLock);
    // Left true by an earlier stop, this would make the new thread leave its loop at once.
    m_stop = false;
  }
  // Set before the thread exists, so a host calling back from its first buffer switch already
  // finds the driver running.
  m_started = true;
  Publish();
  m_thread = std::thread([this] { Run(); });
  return ASE_OK;
}

ASIOError AsioDriver::stop() {
  if (!m_started) return ASE_OK;
  if (Refuses(kRefuseStop)) return Fail(ASE_HWMalfunction, "The device does not stop.");
  {
    std::lock_guard<std::mutex> lock(m_runLock);
    // Changed under the lock, so that the thread cannot test the flag, miss the notification and
    // then sleep on.
    m_stop = true;
  }
  m_runWake.notify_all();
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();  // stopped from its own callback: it ends after this switch
    } else {
      // Must come before the output is closed below, because Run uses it until its loop ends. The
      // caller therefore also waits for a host callback in progress.
      m_thread.join();
    }
  }
  if (m_output) m_output->Close();
  m_output.reset();
  m_started = false;
  Publish();
  return ASE_OK;
}

bool AsioDriver::StopRequested() {
  std::lock_guard<std::mutex> lock(m_runLock);
  return m_stop;
}

// Body of the driver thread. Each pass lets the host fill half index, plays it, counts it and
// flips the index. Pacing comes from a timed wait for a realtime spec, otherwise from whatever
// blocking Play does.
void AsioDriver::Run() {
  pthread_setname_np(pthread_self(), "qmv-asio-driver");
  // The time info callback is used when the host supplies it, knows the selector and answers yes
  // to it. In all other cases the plain bufferSwitch is called.
  const bool timeInfo = m_callbacks.asioMessage && m_callbacks.bufferSwitchTimeInfo &&
                        m_callbacks.asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
                        m_callbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
  const auto began = std::chrono::steady_clock::now();
  UINT64 switches = 0;
  LONG index = 0;
  std::vector<const BYTE*> halves(m_channels.size());
  bool playing = true;
  while (playing && !StopRequested()) {
    if (timeInfo) {
      ASIOTime time{};
      const UINT64 position = m_samplePosition.load();
      time.timeInfo.samplePosition = ASIOSamples{static_cast<ULONG>(position >> 32), static_cast<ULONG>(position)};
      time.timeInfo.sampleRate = m_rate;
      time.timeInfo.speed = 1.0;
      time.timeInfo.flags = 0x7;  // system time, sample position and rate valid
      m_callbacks.bufferSwitchTimeInfo(&time, index, ASIOTrue);
    } else if (m_callbacks.bufferSwitch) {
      m_callbacks.bufferSwitch(index, ASIOTrue);
    }
    for (size_t i = 0; i < m_channels.size(); ++i) halves[i] = m_channels[i].halves[index].data();
    if (!m_output->Play(halves)) {
      // The device is gone: the host is asked to start over, and nothing
      // more is switched.
      if (m_callbacks.asioMessage &&
          m_callbacks.asioMessage(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr) == 1) {
        m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
      }
      // Leaves before the position is advanced, so the half that failed is not counted.
      break;
    }
    m_samplePosition += static_cast<UINT64>(m_bufferSize);
    ++switches;
    if (m_record) {
      std::lock_guard<std::mutex> lock(m_record->lock);
      ++m_record->state.switches;
      if (m_spec.record) {
        auto& outputs = m_record->recording.outputs;
        // Recordings are indexed by output number, not by place in m_channels. With only output 3
        // in use, entries 0 to 2 exist but receive nothing.
        if (outputs.size() < static_cast<size_t>(m_spec.outputs)) outputs.resize(m_spec.outputs);
        for (size_t i = 0; i < m_channels.size(); ++i) {
          auto& recorded = outputs[static_cast<size_t>(m_channels[i].number)];
          recorded.insert(recorded.end(), halves[i], halves[i] + m_channels[i].halves[index].size());
        }
        ++m_record->recording.halves;
      }
    }
    // Zero turns this off, and the equality test lets it happen once per run. Clearing playing
    // ends the loop after this pass.
    if (m_spec.resetAfter && switches == m_spec.resetAfter && m_callbacks.asioMessage) {
      m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
      playing = false;
    }
    if (m_spec.rateChangeAfter && switches == m_spec.rateChangeAfter) {
      double next = m_spec.rateChangeTo;
      // Without a fixed target the next rate in the list is taken, wrapping at the end: with 44100
      // and 48000 on offer, 48000 goes to 44100. A current rate missing from the list also leads
      // to the first.
      if (next <= 0) {
        const auto& rates = Dsd() ? m_spec.dsdRates : m_spec.rates;
        auto it = std::find(rates.begin(), rates.end(), m_rate.load());
        next = (it == rates.end() || it + 1 == rates.end()) ? rates.front() : *(it + 1);
      }
      // Stored before the host is told, so that getSampleRate called from the callback returns the
      // new value.
      m_rate = next;
      if (m_callbacks.sampleRateDidChange) m_callbacks.sampleRateDidChange(next);
    }
    index ^= 1;
    if (m_spec.realtime) {
      // One half per half's duration, from the start: no drift from late wake-ups.
      const double seconds = static_cast<double>(switches) * m_bufferSize / std::max(m_rate.load(), 1.0);
      const auto due = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
      std::unique_lock<std::mutex> lock(m_runLock);
      // The predicate lets stop() cut the wait short instead of sitting out the rest of the half.
      m_runWake.wait_until(lock, due, [this] { return m_stop; });
    } else {
      std::this_thread::yield();
    }
  }
  // After a reset request or a lost device the driver waits to be stopped.
  std::unique_lock<std::mutex> lock(m_runLock);
  // Until then m_started stays true and the thread remains joinable, so the host ends a broken run
  // with the same stop() as a normal one.
  m_runWake.wait(lock, [this] { return m_stop; });
}

// Takes a snapshot of the whole state rather than the change, so callers need not say what they
// altered. It locks the record's non-recursive mutex and must not be called with that lock held.
// The switch counter is left alone, as Run keeps it.
void AsioDriver::Publish() {
  if (!m_record) return;
  std::lock_guard<std::mutex> lock(m_record->lock);
  VirtualAsioState& s = m_record->state;
  s.ioFormat = m_ioFormat;
  s.rate = m_rate.load();
  s.initialised = m_initialised;
  s.buffersCreated = !m_channels.empty();
  s.started = m_started;
  s.bufferSize = m_bufferSize;
  s.channels = static_cast<LONG>(m_channels.size());
  s.outputs.clear();
  for (const Channel& c : m_channels) s.outputs.push_back(c.number);
}

}  // namespace qmv::platform::audio
