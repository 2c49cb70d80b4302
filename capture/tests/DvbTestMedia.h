// The digital TV tests' broadcast: the two multiplexes of the platform's
// test support (services 0x1234 "Alpha One" and 0x1235 "Beta Radio" on
// 506 MHz, 0x2222 "Gamma News" on 514 MHz) with a network section (channel
// numbers 12 and 5) and the running event of 0x1234 ("Evening News",
// "Headlines", 30 minutes) written into them, and the virtual adapter that
// plays them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "capture/FGManagerBDA.h"
#include "graph/OpenMediaData.h"
#include "platform/bda/bda.h"
#include "platform/bda/tests/TsTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/testing/PumpUntil.h"
#include "platform/user/winuser.h"

namespace qmv::dvbtest {

namespace fs = std::filesystem;

// A long-form section: header, body, CRC.
inline std::vector<BYTE> Section(BYTE tid, WORD extension, const std::vector<BYTE>& body) {
  const size_t length = 5 + body.size() + 4;
  std::vector<BYTE> s = {
      tid, BYTE(0xF0 | (length >> 8)), BYTE(length), BYTE(extension >> 8), BYTE(extension), 0xC1, 0x00, 0x00};
  s.insert(s.end(), body.begin(), body.end());
  const uint32_t crc = qmv::bdatest::SectionCrc(s);
  for (int i = 3; i >= 0; --i) s.push_back(BYTE(crc >> (8 * i)));
  return s;
}

// The network table: logical channel numbers 12 for 0x1234, 5 for 0x1235.
inline std::vector<BYTE> NetworkSection(WORD tsid, const std::vector<std::pair<WORD, WORD>>& numbers) {
  std::vector<BYTE> lcn = {0x83, BYTE(numbers.size() * 4)};
  for (auto [sid, number] : numbers) {
    lcn.insert(lcn.end(), {BYTE(sid >> 8), BYTE(sid), BYTE(0xFC | (number >> 8)), BYTE(number)});
  }
  std::vector<BYTE> ts = {BYTE(tsid >> 8), BYTE(tsid), 0x00, 0x01, BYTE(0xF0 | (lcn.size() >> 8)), BYTE(lcn.size())};
  ts.insert(ts.end(), lcn.begin(), lcn.end());
  std::vector<BYTE> body = {0xF0, 0x00, BYTE(0xF0 | (ts.size() >> 8)), BYTE(ts.size())};
  body.insert(body.end(), ts.begin(), ts.end());
  return Section(0x40, 0x0001, body);
}

// The running event of a service: "Evening News", "Headlines", 20:00 for 30 min.
inline std::vector<BYTE> EventSection(WORD sid) {
  const std::string name = "Evening News", text = "Headlines";
  std::vector<BYTE> shortEvent = {0x4D, BYTE(5 + name.size() + text.size()), 'e', 'n', 'g', BYTE(name.size())};
  shortEvent.insert(shortEvent.end(), name.begin(), name.end());
  shortEvent.push_back(BYTE(text.size()));
  shortEvent.insert(shortEvent.end(), text.begin(), text.end());
  std::vector<BYTE> body = {0x00,
                            0x01,
                            0x00,
                            0x01,
                            0x00,
                            0x4E,
                            0x00,
                            0x07,
                            0xE3,
                            0x1A,
                            0x20,
                            0x00,
                            0x00,
                            0x00,
                            0x30,
                            0x00,
                            BYTE(0x80 | (shortEvent.size() >> 8)),
                            BYTE(shortEvent.size())};
  body.insert(body.end(), shortEvent.begin(), shortEvent.end());
  return Section(0x4E, sid, body);
}

inline std::vector<BYTE> Packets(WORD pid, const std::vector<BYTE>& section, int& continuity) {
  std::vector<BYTE> out;
  size_t at = 0;
  bool first = true;
  while (at < section.size() || first) {
    std::vector<BYTE> p = {0x47, BYTE((first ? 0x40 : 0) | (pid >> 8)), BYTE(pid), BYTE(0x10 | (continuity++ & 15))};
    if (first) p.push_back(0);
    const size_t n = std::min(section.size() - at, size_t(188) - p.size());
    p.insert(p.end(), section.begin() + long(at), section.begin() + long(at + n));
    p.resize(188, 0xFF);
    out.insert(out.end(), p.begin(), p.end());
    at += n;
    first = false;
  }
  return out;
}

// Writes `file` again with the sections put in after every 40th packet.
inline void AddSections(const fs::path& file, const std::vector<std::pair<WORD, std::vector<BYTE>>>& sections) {
  std::ifstream in(file, std::ios::binary);
  std::vector<BYTE> ts((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::vector<BYTE> out;
  std::map<WORD, int> continuity;
  for (size_t at = 0, n = 0; at + 188 <= ts.size(); at += 188, ++n) {
    out.insert(out.end(), ts.begin() + long(at), ts.begin() + long(at + 188));
    if (n % 40 == 0)
      for (const auto& [pid, section] : sections) {
        auto packets = Packets(pid, section, continuity[pid]);
        out.insert(out.end(), packets.begin(), packets.end());
      }
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// The two multiplexes with their sections and the virtual adapter's
// description, in a folder of the test program's own (`name`): test programs
// run side by side.
struct Media {
  fs::path folder, mux1, mux2, description;
  // `paced`: delivered at the rate of the streams' clock references, as a
  // broadcast is (for playback); else as fast as it is read.
  explicit Media(const char* name, bool paced = false) {
    folder = fs::temp_directory_path() / name;
    fs::create_directories(folder);
    mux1 = folder / "mux1.ts";
    mux2 = folder / "mux2.ts";
    qmv::bdatest::MakeMultiplexes(mux1, mux2, 3);
    AddSections(mux1, {{0x10, NetworkSection(1, {{0x1234, 12}, {0x1235, 5}})}, {0x12, EventSection(0x1234)}});
    AddSections(mux2, {{0x10, NetworkSection(2, {})}});
    description = folder / "dvb.txt";
    std::ofstream d(description);
    const char* pace = paced ? "" : " pace=0";
    d << "name=QMV Virtual DVB-T Tuner\n"
      << "frequency=506000 file=mux1.ts strength=80 quality=90" << pace << "\n"
      << "frequency=514000 file=mux2.ts strength=60 quality=70" << pace << "\n";
  }
};
// A scan of start..end kHz in steps of `bandwidth`, reporting to `window`.
inline TunerScanRequest ScanRequest(ULONG start, ULONG end, ULONG bandwidth, LONG offset, HWND window) {
  TunerScanRequest r;
  r.start = start;
  r.end = end;
  r.bandwidth = bandwidth;
  r.offset = offset;
  r.window = window;
  return r;
}

// The display name of the first network tuner listed (the virtual adapter's,
// once the BDA filters are registered), as the settings store it.
inline CString FirstTunerDisplayName() {
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> list;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices));
  if (!devices || devices->CreateClassEnumerator(KSCATEGORY_BDA_NETWORK_TUNER, &list, 0) != S_OK) return L"";
  CComPtr<IMoniker> moniker;
  if (list->Next(1, &moniker, nullptr) != S_OK) return L"";
  LPOLESTR name = nullptr;
  moniker->GetDisplayName(nullptr, nullptr, &name);
  CString text = name;
  CoTaskMemFree(name);
  return text;
}

// What a scan sent the window it reports to.
struct ScanMessages {
  std::vector<CString> found;
  std::vector<UINT> messages;
  bool done = false;
};
inline ScanMessages*& CurrentScan() {
  static ScanMessages* scan = nullptr;
  return scan;
}
inline LRESULT CALLBACK ScanWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ScanMessages* scan = CurrentScan();
  if (scan && message == WM_APP_CHANNEL_FOUND) {
    scan->found.push_back(reinterpret_cast<LPCWSTR>(lParam));
    return TRUE;
  }
  if (scan && message >= WM_APP_SCAN_PROGRESS && message <= WM_APP_SIGNAL_STATS) {
    scan->messages.push_back(message);
    if (message == WM_APP_SCAN_DONE) scan->done = true;
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
// A scan by the main window of both frequencies, reported to a window of the
// test; false in `finished` when it did not end.
template <class Frame>
ScanMessages ScanBothFrequencies(Frame& frame, bool* finished = nullptr) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ScanWindowProc;
  wc.lpszClassName = L"DvbTestScan";
  RegisterClassW(&wc);
  ScanMessages scan;
  CurrentScan() = &scan;
  HWND window = CreateWindowExW(0, L"DvbTestScan", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  frame.StartTunerScan(std::make_unique<TunerScanRequest>(ScanRequest(506000, 514000, 8000, 0, window)));
  const bool ended = qmv::testing::PumpUntil([&] { return scan.done && !frame.IsTunerScanRunning(); });
  if (finished) *finished = ended && window;
  DestroyWindow(window);
  CurrentScan() = nullptr;
  return scan;
}

// The broadcast paced as a broadcast is, made once per process in a folder
// of the process's own (test processes run side by side).
inline Media& ProcessBroadcast() {
  static Media media(("dvb-broadcast-" + std::to_string(::getpid())).c_str(), true);
  return media;
}

// The pictures the graph's video renderer has drawn.
inline int FramesDrawn(IFilterGraph* graph) {
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return 0;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    int drawn = 0;
    if (CComQIPtr<IQualProp> quality = f; quality && SUCCEEDED(quality->get_FramesDrawn(&drawn))) return drawn;
  }
  return 0;
}

// The user's Open Device: the main window opens the configured tuner; on a
// failure, its error text and the boxes the answer script answered.
template <class Frame>
std::string OpenTunerDevice(Frame& frame, const fs::path& answersLog) {
  frame.SendMessageW(WM_COMMAND, MAKEWPARAM(Frame::kOpenDeviceCommand, 0), 0);
  if (!qmv::testing::PumpUntil([&] {
        const MediaLoadState state = frame.GetLoadState();
        return state == MediaLoadState::Loaded || state == MediaLoadState::Closed;
      }))
    return "the open did not end";
  if (frame.GetLoadState() == MediaLoadState::Loaded) return {};
  std::ifstream boxes(answersLog);
  return std::string(CStringA(frame.GetLastErrorText()).GetString()) +
         " boxes: " + std::string(std::istreambuf_iterator<char>(boxes), {});
}

// Settings that open the virtual adapter's tuner with no channel stored yet,
// the graph rebuilt and stopped on a switch only when it must be.
inline void UseFirstTuner(CAppSettings& s) {
  s.DefaultCapture = 1;
  s.BDATuner = FirstTunerDisplayName();
  s.RebuildFilterGraph = 2;
  s.StopFilterGraph = 2;
  s.m_DVBChannels.clear();
  s.LastChannel = -1;
}

// The strongest frequency of a mono run of samples, from its zero crossings.
inline double ToneOf(const std::vector<float>& samples, int channels, int rate) {
  int crossings = 0;
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  for (size_t i = 1; i < frames; ++i)
    if ((samples[(i - 1) * channels] < 0) != (samples[i * channels] < 0)) ++crossings;
  return frames ? crossings / 2.0 * rate / static_cast<double>(frames) : 0;
}

// The tone the endpoint has played in its last half second. The file is
// still being written: its end is read past the sizes its header gives.
// Only the header and that half second are read: the file grows by a few
// hundred kilobytes a second of playing, and reading it whole at every look
// made each wait slower than the last.
inline double LastTone(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes(4096);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end <= 0) return 0;
  const size_t total = static_cast<size_t>(end);
  size_t at = 12, data = 0;
  int channels = 0, rate = 0, bits = 0, tag = 0;
  auto u16 = [&](size_t i) { return int(uint8_t(bytes[i])) | int(uint8_t(bytes[i + 1])) << 8; };
  auto u32 = [&](size_t i) { return size_t(u16(i)) | size_t(u16(i + 2)) << 16; };
  while (at + 8 <= bytes.size() && !data) {
    const std::string id(&bytes[at], 4);
    const size_t size = u32(at + 4);
    if (id == "fmt " && at + 24 <= bytes.size()) {
      tag = u16(at + 8);
      channels = u16(at + 10);
      rate = int(u32(at + 12));
      bits = u16(at + 22);
    }
    if (id == "data") data = at + 8;
    at += 8 + size + (size & 1);
  }
  // 16-bit integers or 32-bit floats (the extensible form names which).
  if (!data || data > total || channels <= 0 || rate <= 0 || (bits != 16 && bits != 32)) return 0;
  const size_t frameBytes = size_t(channels) * size_t(bits / 8);
  const size_t frames = std::min((total - data) / frameBytes, size_t(rate / 2));
  if (frames < size_t(rate / 4)) return 0;
  const size_t from = data + ((total - data) / frameBytes - frames) * frameBytes;
  std::vector<char> tail(frames * frameBytes);
  in.seekg(static_cast<std::streamoff>(from));
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (static_cast<size_t>(in.gcount()) != tail.size()) return 0;
  std::vector<float> samples(frames * size_t(channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    if (bits == 16) {
      int16_t value;
      std::memcpy(&value, &tail[2 * i], 2);
      samples[i] = float(value);
    } else {
      std::memcpy(&samples[i], &tail[4 * i], 4);
    }
  }
  (void)tag;
  return ToneOf(samples, channels, rate);
}

}  // namespace qmv::dvbtest
