/*
 * Plays PCM or DSD through an ASIO driver, with a ring queue between the streaming thread and the
 * driver's callbacks. Open obtains the driver, agrees on format, rate, channels and buffers, and
 * claims the single slot through which the callbacks find their host. Submit turns input into
 * queued frames and starts the driver once two halves are ready; each buffer switch then runs
 * Fill, which empties the queue into one half. While playing, the streaming side moves only the
 * write position and the callback only the read position. Errors noticed in callbacks are left in
 * m_status, which Submit and WaitDrained poll.
 */
#include "renderers/AsioHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "platform/audio/audioclient.h"
#include "platform/com/objbase.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/text/nls.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser.h"

namespace quor {
namespace {

// The host whose driver the context-free callbacks serve; one per library.
std::atomic<AsioHost*> g_activeHost{nullptr};

// Submit gives up after this long without a single frame accepted; each accepted frame restarts
// the count. The drain limit instead covers the whole waiting loop in WaitDrained.
constexpr DWORD kNoProgressMs = 2000;
constexpr DWORD kDrainLimitMs = 5000;

// Each table row gives the kind (0 to 2 for 16, 24 and 32-bit integers, 3 and 4 for float and
// double), whether the bytes are big-endian, and the valid bits of a right-aligned 32-bit type, or
// 0. A type outside the table returns false and leaves the output untouched.
bool ChannelFormatOf(ASIOSampleType type, AsioChannelFormat* format) {
  struct Entry {
    ASIOSampleType type;
    AsioChannelFormat format;
  };
  static const Entry kTable[] = {
      {ASIOSTInt16MSB, {0, true, 0}},     {ASIOSTInt24MSB, {1, true, 0}},     {ASIOSTInt32MSB, {2, true, 0}},
      {ASIOSTFloat32MSB, {3, true, 0}},   {ASIOSTFloat64MSB, {4, true, 0}},   {ASIOSTInt32MSB16, {2, true, 16}},
      {ASIOSTInt32MSB18, {2, true, 18}},  {ASIOSTInt32MSB20, {2, true, 20}},  {ASIOSTInt32MSB24, {2, true, 24}},
      {ASIOSTInt16LSB, {0, false, 0}},    {ASIOSTInt24LSB, {1, false, 0}},    {ASIOSTInt32LSB, {2, false, 0}},
      {ASIOSTFloat32LSB, {3, false, 0}},  {ASIOSTFloat64LSB, {4, false, 0}},  {ASIOSTInt32LSB16, {2, false, 16}},
      {ASIOSTInt32LSB18, {2, false, 18}}, {ASIOSTInt32LSB20, {2, false, 20}}, {ASIOSTInt32LSB24, {2, false, 24}},
  };
  for (const Entry& e : kTable) {
    if (e.type == type) {
      *format = e.format;
      return true;
    }
  }
  return false;
}

// A 32-bit float counts as 24 bits, the width of its significand. A double counts as 32, since the
// queued samples are no wider than that.
uint32_t Resolution(const AsioChannelFormat& f) {
  if (f.justifyBits) return f.justifyBits;
  static const uint32_t kBits[] = {16, 24, 32, 24, 32};
  return kBits[f.kind];
}

uint32_t DriverSampleBytes(const AsioChannelFormat& f) {
  static const uint32_t kBytes[] = {2, 3, 4, 4, 8};
  return kBytes[f.kind];
}

// Swaps nibbles, then pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
// gives 32 ms.
bool Elapsed(DWORD since, DWORD limit) { return GetTickCount() - since > limit; }

}  // namespace

HRESULT CreateAsioDriver(const std::wstring& clsidText, AsioHost* host) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(clsidText.c_str(), &clsid);
  if (FAILED(hr)) return hr;
  IASIO* driver = nullptr;
  // The ASIO convention: the class identifier is also the interface asked for.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver));
  if (FAILED(hr)) return hr;
  // The host takes its own reference, so the local one is released at once and the host's keeps
  // the driver alive through init. If init fails, clearing the host's pointer drops that reference
  // too.
  host->SetDriver(driver);
  driver->Release();
  if (!driver->init(GetDesktopWindow())) {
    host->SetDriver(nullptr);
    return E_FAIL;
  }
  return S_OK;
}

AsioHost::~AsioHost() { Close(); }

void AsioHost::SetDriver(IASIO* driver) {
  // The new driver is referenced before the old one is released, so setting the same driver again
  // cannot destroy it in between.
  if (driver) driver->AddRef();
  if (m_driver) m_driver->Release();
  m_driver = driver;
}

// An early return leaves what was acquired so far in place, with m_ready still false. The next
// Close, from Open or the destructor, gives back the driver and any buffers.
HRESULT AsioHost::Open(const WAVEFORMATEXTENSIBLE& format, const std::wstring& clsid, const std::wstring& channelList,
                       const AsioDriverFactory& factory, bool nativeDsd) {
  Close();
  m_description.clear();
  m_nativeDsd = nativeDsd;
  m_channels = format.Format.nChannels;
  m_inputBytesPerSample = format.Format.wBitsPerSample / 8;
  // A DSD frame holds one byte per channel, that is eight one-bit samples, while the driver counts
  // bits: 352800 frames per second become a rate of 2822400.
  m_driverRate = nativeDsd ? format.Format.nSamplesPerSec * 8 : format.Format.nSamplesPerSec;
  if (m_channels < 1 || m_channels > 8) return VFW_E_TYPE_NOT_ACCEPTED;

  HRESULT hr = factory(clsid, this);
  if (FAILED(hr)) return hr;
  if (!m_driver) return E_FAIL;

  char name[128] = {};
  m_driver->getDriverName(name);
  WCHAR wide[128] = {};
  // The returned length includes the terminator, so 1 means an empty name and 0 a failed
  // conversion. Both leave the name line out.
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 128) > 1)
    m_description += L"Driver: " + std::wstring(wide) + L"\r\n";
  m_description += L"Driver CLSID: " + clsid + L"\r\n";

  ASIOIoFormat io{};
  if (nativeDsd) {
    io.FormatType = kASIODSDFormat;
    const ASIOError can = m_driver->future(kAsioCanDoIoFormat, &io);
    // Either success code is accepted, but the driver must also have left the DSD format in the
    // structure.
    if ((can != ASE_SUCCESS && can != ASE_OK) || io.FormatType != kASIODSDFormat) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  io = ASIOIoFormat{};
  io.FormatType = nativeDsd ? kASIODSDFormat : kASIOPCMFormat;
  const ASIOError set = m_driver->future(kAsioSetIoFormat, &io);
  // PCM also accepts ASE_NotPresent: a driver that does not know the format call can still play
  // PCM. For DSD the switch has to be confirmed.
  if (nativeDsd) {
    if ((set != ASE_SUCCESS && set != ASE_OK) || io.FormatType != kASIODSDFormat) return VFW_E_TYPE_NOT_ACCEPTED;
  } else if (set != ASE_SUCCESS && set != ASE_OK && set != ASE_NotPresent) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }

  ASIOSampleRate rate = 0;
  // The rate is read back after it is set, since a driver may keep another one. Exact comparison
  // works because a whole number of this size has an exact double.
  if (m_driver->canSampleRate(m_driverRate) != ASE_OK || m_driver->setSampleRate(m_driverRate) != ASE_OK ||
      m_driver->getSampleRate(&rate) != ASE_OK || rate != static_cast<double>(m_driverRate)) {
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  LONG inputs = 0, outputs = 0;
  if (m_driver->getChannels(&inputs, &outputs) != ASE_OK) return E_FAIL;

  // "2,3": decimal output numbers, one per input channel, no repeats.
  std::vector<LONG> map;
  const wchar_t* p = channelList.c_str();
  // For "2,3" the first pass stores 2, stops at the comma and steps over it; the second stores 3
  // and reaches the end. "2,2", "2;3" and "2," are refused. An empty list skips the loop and fails
  // the size check below.
  while (*p) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(p, &end, 10);
    if (end == p || value < 0 || value >= outputs || std::find(map.begin(), map.end(), value) != map.end()) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    map.push_back(static_cast<LONG>(value));
    p = end;
    if (*p == L',') {
      if (!p[1]) return VFW_E_TYPE_NOT_ACCEPTED;  // a trailing comma
      ++p;
    } else if (*p) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  if (map.size() != m_channels) return VFW_E_TYPE_NOT_ACCEPTED;

  m_bufferInfos.assign(m_channels, ASIOBufferInfo{});
  m_channelFormats.assign(m_channels, AsioChannelFormat{});
  const uint32_t validBits = format.Samples.wValidBitsPerSample;
  for (uint32_t i = 0; i < m_channels; ++i) {
    ASIOChannelInfo info{};
    info.channel = map[i];
    info.isInput = ASIOFalse;
    if (m_driver->getChannelInfo(&info) != ASE_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    WCHAR channelName[64] = {};
    char nameBytes[33] = {};
    // The name field is 32 bytes and may fill them without a terminator; the extra zero byte here
    // supplies one.
    std::memcpy(nameBytes, info.name, 32);
    MultiByteToWideChar(CP_ACP, 0, nameBytes, -1, channelName, 64);
    std::wstring line =
        L"Channel " + std::to_wstring(i) + L" -> driver " + std::to_wstring(map[i]) + L": " + channelName;
    if (nativeDsd) {
      if (info.type != ASIOSTDSDInt8LSB1 && info.type != ASIOSTDSDInt8MSB1) return VFW_E_TYPE_NOT_ACCEPTED;
      m_msbFirst[i] = info.type == ASIOSTDSDInt8MSB1;
      line += m_msbFirst[i] ? L" (DSD bytes, MSB first)" : L" (DSD bytes, LSB first)";
    } else {
      if (!ChannelFormatOf(info.type, &m_channelFormats[i])) return VFW_E_TYPE_NOT_ACCEPTED;
      // A channel must carry every valid bit of the stream.
      if (Resolution(m_channelFormats[i]) < validBits) return VFW_E_TYPE_NOT_ACCEPTED;
      line += L" (" + std::to_wstring(Resolution(m_channelFormats[i])) + L" valid bits / " +
              std::to_wstring(DriverSampleBytes(m_channelFormats[i]) * 8) + L"-bit driver buffer, " +
              (m_channelFormats[i].kind >= 3 ? L"float" : L"integer") + L")";
    }
    m_bufferInfos[i].isInput = ASIOFalse;
    m_bufferInfos[i].channelNum = map[i];
    m_description += line + L"\r\n";
  }

  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  // Requiring at least 1 also keeps m_preferredBufferSize from being zero when WaitDrained divides
  // by it.
  if (m_driver->getBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK || preferred < minimum ||
      preferred > maximum || preferred < 1 || preferred > 1048576) {
    return E_FAIL;
  }
  // In DSD mode the size counts one-bit samples, and a half must come to whole bytes: 4096 samples
  // make 512 frames.
  if (nativeDsd && preferred % 8 != 0) return VFW_E_TYPE_NOT_ACCEPTED;
  m_preferredBufferSize = preferred;
  m_framesPerBuffer = nativeDsd ? static_cast<uint64_t>(preferred) / 8 : static_cast<uint64_t>(preferred);

  // At least eight halves and half a second, so the streaming thread runs well ahead.
  const uint64_t capacity = std::max<uint64_t>(8 * m_framesPerBuffer, format.Format.nSamplesPerSec / 2);
  // Just one of the two queues exists while the host is open. Submit, Start and WaitDrained take
  // both being null as not open.
  if (nativeDsd) {
    m_dsdQueue = std::make_unique<SampleQueue<uint8_t>>(m_channels, capacity);
  } else {
    m_pcmQueue = std::make_unique<SampleQueue<int32_t>>(m_channels, capacity);
  }

  AsioHost* none = nullptr;
  // The slot is claimed before createBuffers, so a callback made from inside that call finds its
  // host. A second host gets ERROR_BUSY and leaves the first one's claim alone.
  if (!g_activeHost.compare_exchange_strong(none, this)) return HRESULT_FROM_WIN32(ERROR_BUSY);
  m_callbacks = ASIOCallbacks{&AsioHost::BufferSwitch, &AsioHost::SampleRateDidChange, &AsioHost::AsioMessage,
                              &AsioHost::BufferSwitchTimeInfo};
  if (m_driver->createBuffers(m_bufferInfos.data(), static_cast<LONG>(m_channels), preferred, &m_callbacks) != ASE_OK) {
    AsioHost* self = this;
    g_activeHost.compare_exchange_strong(self, nullptr);
    return E_FAIL;
  }
  m_buffersCreated = true;
  for (const ASIOBufferInfo& info : m_bufferInfos) {
    if (!info.buffers[0] || !info.buffers[1]) return E_FAIL;
  }
  // The driver may play the halves before Fill first reaches them, so they must not hold leftover
  // memory.
  SilenceBuffers();
  LONG inputLatency = 0, outputLatency = 0;
  if (m_driver->getLatencies(&inputLatency, &outputLatency) != ASE_OK || outputLatency < 0) {
    // Without a usable latency, two buffers are assumed; WaitDrained needs a figure for how long
    // the tail keeps playing.
    outputLatency = 2 * preferred;
  }
  m_outputLatency = outputLatency;
  // A driver that answers ASE_OK wants to be told when a half is filled, and Fill then does so on
  // each switch.
  m_postOutput = m_driver->outputReady() == ASE_OK;
  m_status = 0;
  m_switchCount = 0;
  m_underrunCount = 0;
  // Set last, because BufferSwitch lets a callback through to the queue and buffers as soon as
  // this is true.
  m_ready = true;
  return S_OK;
}

// The driver is stopped and its buffers disposed before the queues are freed, because Fill uses
// both. The flags make a repeated call skip the steps already done.
void AsioHost::Close() {
  if (m_driver && m_started) {
    m_driver->stop();
    m_started = false;
  }
  m_ready = false;
  if (m_driver && m_buffersCreated) {
    m_driver->disposeBuffers();
    m_buffersCreated = false;
  }
  // The exchange clears the slot only if this host holds it, so closing a host that was refused
  // cannot unhook the active one.
  AsioHost* self = this;
  g_activeHost.compare_exchange_strong(self, nullptr);
  if (m_driver && m_nativeDsd) {
    // A driver left in DSD mode would greet the next program with it.
    ASIOIoFormat io{};
    io.FormatType = kASIOPCMFormat;
    m_driver->future(kAsioSetIoFormat, &io);
  }
  SetDriver(nullptr);
  m_pcmQueue.reset();
  m_dsdQueue.reset();
  m_bufferInfos.clear();
  m_channelFormats.clear();
  m_heldBack.clear();
}

void AsioHost::SilenceBuffers() {
  if (!m_buffersCreated) return;
  for (size_t c = 0; c < m_bufferInfos.size(); ++c) {
    for (void* half : m_bufferInfos[c].buffers) {
      if (!half) continue;
      if (m_nativeDsd) {
        // DSD silence is a byte with as many ones as zeros, since a run of zero bits would be a
        // full-scale level. 0x96 is 0x69 with its bits reversed, for drivers that play the top bit
        // first.
        std::memset(half, m_msbFirst[c] ? 0x96 : 0x69, m_framesPerBuffer);
      } else {
        std::memset(half, 0, m_framesPerBuffer * DriverSampleBytes(m_channelFormats[c]));
      }
    }
  }
}

uint64_t AsioHost::QueuedFrames() const {
  if (m_pcmQueue) return m_pcmQueue->Queued();
  if (m_dsdQueue) return m_dsdQueue->Queued();
  return 0;
}

// Takes as many frames as fit, possibly none, and reports the number. Positions keep counting up
// and are reduced modulo the capacity on access. The callback can only add space meanwhile, so the
// space computed here stays available.
HRESULT AsioHost::QueueFrames(const uint8_t* data, uint64_t frames, uint64_t* queued) {
  const uint64_t write = m_nativeDsd ? m_dsdQueue->writePosition.load(std::memory_order_relaxed)
                                     : m_pcmQueue->writePosition.load(std::memory_order_relaxed);
  const uint64_t space =
      m_nativeDsd ? m_dsdQueue->capacity - m_dsdQueue->Queued() : m_pcmQueue->capacity - m_pcmQueue->Queued();
  const uint64_t n = std::min(space, frames);
  const uint32_t bytes = m_inputBytesPerSample;
  const uint32_t shift = 32 - 8 * bytes;
  for (uint64_t f = 0; f < n; ++f) {
    const uint8_t* frame = data + f * bytes * m_channels;
    if (m_nativeDsd) {
      std::memcpy(&m_dsdQueue->storage[((write + f) % m_dsdQueue->capacity) * m_channels], frame, m_channels);
    } else {
      int32_t* to = &m_pcmQueue->storage[((write + f) % m_pcmQueue->capacity) * m_channels];
      for (uint32_t c = 0; c < m_channels; ++c) {
        uint32_t word = 0;
        // Little-endian bytes are assembled and moved to the top of 32 bits: the 24-bit sample 56
        // 34 12 becomes 0x123456, then 0x12345600. The sign bit lands in place without a separate
        // extension.
        for (uint32_t b = 0; b < bytes; ++b) word |= static_cast<uint32_t>(frame[c * bytes + b]) << (8 * b);
        to[c] = static_cast<int32_t>(word << shift);
      }
    }
  }
  // The release store comes after the copying and pairs with the acquire load in the callback,
  // which therefore never sees a position whose frames are still being written.
  if (m_nativeDsd) {
    m_dsdQueue->writePosition.store(write + n, std::memory_order_release);
  } else {
    m_pcmQueue->writePosition.store(write + n, std::memory_order_release);
  }
  *queued = n;
  // Starting waits until both halves can be filled. A stream shorter than that is started by
  // WaitDrained.
  if (!m_started && QueuedFrames() >= 2 * m_framesPerBuffer) {
    if (m_driver->start() != ASE_OK) return E_FAIL;
    m_started = true;
  }
  return S_OK;
}

HRESULT AsioHost::Submit(const uint8_t* data, size_t bytes, const std::atomic<bool>& held) {
  if (!m_pcmQueue && !m_dsdQueue) return VFW_E_INVALIDMEDIATYPE;
  const size_t frameBytes = static_cast<size_t>(m_inputBytesPerSample) * m_channels;
  if (frameBytes == 0 || bytes % frameBytes != 0) return VFW_E_INVALIDMEDIATYPE;
  // What a pause left unqueued goes first, in order.
  if (!m_heldBack.empty()) {
    std::vector<uint8_t> pending;
    // The swap empties m_heldBack first, so the nested call does not come back here and may store
    // a new remainder if playback is held again.
    pending.swap(m_heldBack);
    pending.insert(pending.end(), data, data + bytes);
    return Submit(pending.data(), pending.size(), held);
  }
  uint64_t left = bytes / frameBytes;
  DWORD progress = GetTickCount();
  while (left > 0) {
    // S_FALSE means the rest of the data has been kept, not refused. A caller that sent it again
    // would have it played twice.
    if (held.load()) {
      // A pause: the frames not yet queued stay here for the next run, or the drain.
      m_heldBack.assign(data, data + left * frameBytes);
      return S_FALSE;
    }
    if (FAILED(m_status.load())) return m_status.load();
    uint64_t queued = 0;
    HRESULT hr = QueueFrames(data, left, &queued);
    if (FAILED(hr)) return hr;
    data += queued * frameBytes;
    left -= queued;
    if (queued > 0) {
      progress = GetTickCount();
    } else {
      if (Elapsed(progress, kNoProgressMs)) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
      Sleep(1);
    }
  }
  return S_OK;
}

HRESULT AsioHost::Start() {
  if (!m_driver || (!m_pcmQueue && !m_dsdQueue)) return E_UNEXPECTED;
  if (m_started) return S_OK;
  if (m_driver->start() != ASE_OK) return E_FAIL;
  m_started = true;
  return S_OK;
}

// The queue is left as it is, so a later start resumes where playback stopped. If the driver
// refuses, m_started stays true and Stop leaves the positions alone.
bool AsioHost::StopDriver() {
  if (m_started && m_driver && m_driver->stop() != ASE_OK) return false;
  m_started = false;
  return true;
}

HRESULT AsioHost::Stop() {
  if (!StopDriver()) return E_FAIL;
  // With the driver stopped, both positions can be reset from this side. While it runs, the read
  // position belongs to the callback.
  if (m_pcmQueue) {
    m_pcmQueue->readPosition.exchange(0);
    m_pcmQueue->writePosition.exchange(0);
  }
  if (m_dsdQueue) {
    m_dsdQueue->readPosition.exchange(0);
    m_dsdQueue->writePosition.exchange(0);
  }
  m_heldBack.clear();
  SilenceBuffers();
  // An error from the earlier run would otherwise be returned by the next Submit.
  m_status = 0;
  return S_OK;
}

HRESULT AsioHost::WaitDrained(const std::atomic<bool>& held) {
  if (!m_pcmQueue && !m_dsdQueue) return E_UNEXPECTED;
  // Frames a pause kept back are part of the stream.
  if (!m_heldBack.empty()) {
    std::vector<uint8_t> pending;
    pending.swap(m_heldBack);
    HRESULT hr = Submit(pending.data(), pending.size(), held);
    // S_FALSE is passed on as well: the unqueued frames are back in m_heldBack, and a later call
    // continues with them.
    if (hr != S_OK) return hr;
  }
  // The driver may be idle because less than two halves were ever queued, or after a pause. With
  // nothing queued there is nothing to wait for.
  if (!m_started) {
    if (QueuedFrames() > 0) {
      HRESULT hr = Start();
      if (FAILED(hr)) return hr;
    }
    if (!m_started) return S_OK;
  }
  const DWORD began = GetTickCount();
  if (held.load()) return S_FALSE;
  bool haveTarget = false;
  uint64_t target = 0;
  for (;;) {
    if (FAILED(m_status.load())) return m_status.load();
    if (!haveTarget && QueuedFrames() == 0) {
      // Empty: two more switches play the last half, and the latency the rest.
      const uint64_t latencyBuffers =
          (static_cast<uint64_t>(m_outputLatency) + m_preferredBufferSize - 1) / m_preferredBufferSize;
      // The latency is rounded up to whole buffers: 1000 samples with a buffer of 512 give 2, so
      // the wait ends four switches from now. The target is fixed once, as the count keeps rising.
      target = m_switchCount.load() + 2 + latencyBuffers;
      haveTarget = true;
    }
    if (haveTarget && m_switchCount.load() >= target) return S_OK;
    if (Elapsed(began, kDrainLimitMs)) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    Sleep(1);
    if (held.load()) return S_FALSE;
  }
}

uint64_t AsioHost::CopyQueueToDriver() {
  SampleQueue<int32_t>& queue = *m_pcmQueue;
  const uint64_t read = queue.readPosition.load(std::memory_order_relaxed);
  // The acquire load makes the frames behind the write position visible before they are read. At
  // most one half is taken.
  const uint64_t take =
      std::min<uint64_t>(queue.writePosition.load(std::memory_order_acquire) - read, m_framesPerBuffer);
  for (uint32_t c = 0; c < m_channels; ++c) {
    const AsioChannelFormat& f = m_channelFormats[c];
    const uint32_t size = DriverSampleBytes(f);
    uint8_t* out = m_currentBuffers[c];
    for (uint64_t i = 0; i < take; ++i, out += size) {
      const int32_t s = queue.storage[((read + i) % queue.capacity) * m_channels + c];
      uint8_t bytes[8];
      switch (f.kind) {
        case 0:
        case 1:
        case 2: {
          // 16 and 24 bits are the top of the sample; justified 32-bit types
          // hold it right-aligned (rounding towards minus infinity).
          const uint32_t word = f.kind == 2 && f.justifyBits ? static_cast<uint32_t>(s >> (32 - f.justifyBits))
                                                             : static_cast<uint32_t>(s);
          // For a 16-bit type, 0x12345678 is shifted by 16 and then 24, giving the bytes 34 12. A
          // 32-bit type starts at 0, as any justification is already in the word.
          const uint32_t top = f.kind == 2 ? 0 : 32 - 8 * size;
          for (uint32_t b = 0; b < size; ++b) bytes[b] = static_cast<uint8_t>(word >> (top + 8 * b));
          break;
        }
        case 3: {
          // Dividing by 2^31 maps the lowest sample to -1.0 and 0x40000000 to 0.5.
          const float value = static_cast<float>(s * (1.0 / 2147483648.0));
          std::memcpy(bytes, &value, 4);
          break;
        }
        default: {
          const double value = s * (1.0 / 2147483648.0);
          std::memcpy(bytes, &value, 8);
          break;
        }
      }
      // The bytes were built least significant first; a big-endian driver gets them reversed, so
      // 56 34 12 is written as 12 34 56.
      for (uint32_t b = 0; b < size; ++b) out[b] = f.bigEndian ? bytes[size - 1 - b] : bytes[b];
    }
    // The pointer now stands just past the copied samples, so this silences the part of the half
    // the queue could not fill.
    std::memset(out, 0, (m_framesPerBuffer - take) * size);
  }
  // Moved once the last channel is copied, because from here on the streaming thread may overwrite
  // these frames.
  queue.readPosition.store(read + take, std::memory_order_release);
  return take;
}

void AsioHost::Fill(LONG index) {
  for (uint32_t c = 0; c < m_channels; ++c)
    m_currentBuffers[c] = static_cast<uint8_t*>(m_bufferInfos[c].buffers[index]);
  uint64_t taken = 0;
  if (m_nativeDsd) {
    SampleQueue<uint8_t>& queue = *m_dsdQueue;
    const uint64_t read = queue.readPosition.load(std::memory_order_relaxed);
    taken = std::min<uint64_t>(queue.writePosition.load(std::memory_order_acquire) - read, m_framesPerBuffer);
    for (uint32_t c = 0; c < m_channels; ++c) {
      uint8_t* out = m_currentBuffers[c];
      for (uint64_t i = 0; i < taken; ++i) {
        const uint8_t b = queue.storage[((read + i) % queue.capacity) * m_channels + c];
        // Queued bytes have their first bit lowest, so they pass unchanged to an LSB-first channel
        // and are reversed for the other kind.
        out[i] = m_msbFirst[c] ? ReverseBits(b) : b;
      }
      std::memset(out + taken, m_msbFirst[c] ? 0x96 : 0x69, m_framesPerBuffer - taken);
    }
    queue.readPosition.store(read + taken, std::memory_order_release);
  } else {
    taken = CopyQueueToDriver();
  }
  // A half that was not filled completely counts, including those at the end of a stream while it
  // drains.
  if (taken < m_framesPerBuffer) ++m_underrunCount;
  if (m_postOutput) m_driver->outputReady();
  // Raised after the half is written, so WaitDrained counts finished switches.
  ++m_switchCount;
}

void AsioHost::BufferSwitch(LONG index, ASIOBool) {
  AsioHost* host = g_activeHost.load();
  // The index selects one of two halves, so other values are dropped, as is a switch that comes
  // before Open has finished or after Close has begun.
  if (!host || !host->m_ready.load() || index < 0 || index > 1) return;
  host->Fill(index);
}

ASIOTime* AsioHost::BufferSwitchTimeInfo(ASIOTime* params, LONG index, ASIOBool directProcess) {
  BufferSwitch(index, directProcess);
  return params;
}

void AsioHost::SampleRateDidChange(ASIOSampleRate rate) {
  AsioHost* host = g_activeHost.load();
  if (host && host->m_ready.load() && rate != static_cast<double>(host->m_driverRate)) {
    // The callback only records the change; the next poll in Submit or WaitDrained returns it as
    // the error.
    host->m_status = VFW_E_INVALIDMEDIATYPE;
  }
}

LONG AsioHost::AsioMessage(LONG selector, LONG value, void*, double*) {
  switch (selector) {
    case kAsioSelectorSupported:
      // Here value holds the selector being asked about, and the list has to match the cases
      // handled below.
      return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                     value == kAsioSupportsTimeInfo
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
    case kAsioResyncRequest:
      // Nothing is reset from inside the callback. The stream fails at its next poll, and the
      // request is answered with 1 even when no host is active.
      if (AsioHost* host = g_activeHost.load()) host->m_status = E_FAIL;
      return 1;
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

}  // namespace quor
