// What the digital TV tests share: transport streams made by ffmpeg, the
// standard's section CRC, a command's output, and a sink that keeps the bytes
// a demultiplexer pin hands it.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/streams.h"

namespace qmv::bdatest {

inline std::vector<BYTE> ReadCommand(const std::string& command) {
  std::vector<BYTE> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  BYTE buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

inline uint32_t SectionCrc(const std::vector<BYTE>& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (BYTE b : data) {
    crc ^= uint32_t(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// Two multiplexes of `seconds`: mux1 with 0x1234 "Alpha One" (MPEG-2 video
// PID 0x100, MPEG audio 0x101 at 440 Hz, PMT 0x1000) and 0x1235 "Beta Radio"
// (audio 0x102 at 880 Hz, PMT 0x1001); mux2, transport stream 2, with 0x2222
// "Gamma News" (video 0x100, audio 0x101 at 660 Hz).
inline void MakeMultiplexes(const std::filesystem::path& mux1, const std::filesystem::path& mux2, int seconds) {
  const std::string inputs =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 "
      "-f lavfi -i sine=f=880:sample_rate=48000 -f lavfi -i sine=f=660:sample_rate=48000 -t " +
      std::to_string(seconds) + " -c:v mpeg2video -c:a mp2 ";
  std::system((inputs +
               "-map 0:v -map 1:a -map 2:a -program 'program_num=4660:title=Alpha One:st=0:st=1' "
               "-program 'program_num=4661:title=Beta Radio:st=2' -f mpegts '" +
               mux1.string() + "'")
                  .c_str());
  std::system((inputs +
               "-map 0:v -map 3:a -mpegts_transport_stream_id 2 "
               "-program 'program_num=8738:title=Gamma News:st=0:st=1' -f mpegts '" +
               mux2.string() + "'")
                  .c_str());
}

// Takes one major type (and one subtype, unless GUID_NULL) and keeps every
// sample's bytes and time, and counts flushes.
class RecordingSink : public CBaseFilter {
 public:
  explicit RecordingSink(const GUID& major, const GUID& subtype = GUID_NULL)
      : CBaseFilter(L"recording sink", nullptr, &m_lock, GUID_NULL), m_pin(this, major, subtype) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* In() { return &m_pin; }

  std::vector<BYTE> Bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }
  std::vector<REFERENCE_TIME> Times() {
    std::lock_guard lock(m_mutex);
    return m_times;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_bytes.clear();
    m_times.clear();
  }
  int Flushes() {
    std::lock_guard lock(m_mutex);
    return m_flushes;
  }
  // Waits for the end of the stream.
  bool WaitForEnd(int ms) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_ended; });
  }
  bool WaitForBytes(size_t n, int ms = 15000) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bytes.size() >= n; });
  }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(RecordingSink* sink, const GUID& major, const GUID& subtype)
        : CBaseInputPin(L"in", sink, &sink->m_lock, &m_hr, L"In"), m_major(major), m_subtype(subtype) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
      if (mt->majortype != m_major) return VFW_E_TYPE_NOT_ACCEPTED;
      return m_subtype == GUID_NULL || mt->subtype == m_subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      auto* sink = static_cast<RecordingSink*>(m_pFilter);
      std::lock_guard lock(sink->m_mutex);
      sink->m_bytes.insert(sink->m_bytes.end(), data, data + sample->GetActualDataLength());
      REFERENCE_TIME start, stop;
      if (sample->GetTime(&start, &stop) == S_OK) sink->m_times.push_back(start);
      sink->m_cv.notify_all();
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      auto* sink = static_cast<RecordingSink*>(m_pFilter);
      std::lock_guard lock(sink->m_mutex);
      sink->m_ended = true;
      sink->m_cv.notify_all();
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      auto* sink = static_cast<RecordingSink*>(m_pFilter);
      {
        std::lock_guard lock(sink->m_mutex);
        ++sink->m_flushes;
      }
      return CBaseInputPin::BeginFlush();
    }
    HRESULT m_hr = S_OK;
    GUID m_major, m_subtype;
  };
  CCritSec m_lock;
  Pin m_pin;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<BYTE> m_bytes;
  std::vector<REFERENCE_TIME> m_times;
  int m_flushes = 0;
  bool m_ended = false;
};

}  // namespace qmv::bdatest
