/*
 * Plays a six-channel float tone from a DirectShow push source and measures what comes back from a
 * renderer. ToneSource feeds the graph from its stream's worker thread; recorded bytes then pass
 * through ParseBursts and DecodeAc3, and the channel vectors that result go to ToneSpan and
 * ToneSnrDb. The endpoint and registry helpers set up state outside the object under test, and
 * nothing here restores earlier values, so a test must set each value it depends on.
 */
#include "Ac3TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "matrix/filters/common/MatrixMediaType.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"

namespace ac3test {

// All six differ, so a swapped channel fails its sine fit. LFE gets 60 Hz because that channel
// carries only the lowest frequencies.
const double kToneHz[6] = {1000.0, 1500.0, 750.0, 60.0, 2000.0, 2500.0};

namespace {
const CLSID kToneSourceClsid = {0x5c1d2e77, 0x1a2b, 0x4c3d, {0x9e, 0x8f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// ASSERT_EQ needs a void function and leaves only this one, so callers carry on even after a
// failure.
void BuildInputType(CMediaType* type, DWORD rate) { ASSERT_EQ(S_OK, quormatrix::BuildMatrixOutputType(type, rate)); }

ToneSource::ToneSource(DWORD rate, UINT64 frames, UINT32 perSample, SampleFault fault)
    : CSource(L"Tone 5.1", nullptr, kToneSourceClsid) {
  HRESULT hr = S_OK;
  // The CSourceStream constructor adds the pin to its parent CSource, which deletes it, so this
  // pointer is not an owning one.
  m_stream = new ToneStream(&hr, this, rate, frames, perSample, fault);
}

ToneStream::ToneStream(HRESULT* phr, ToneSource* parent, DWORD rate, UINT64 frames, UINT32 perSample, SampleFault fault)
    : CSourceStream(L"Tone 5.1 stream", phr, parent, L"Out"),
      m_rate(rate),
      m_frames(frames),
      m_perSample(perSample),
      m_fault(fault) {}

HRESULT ToneStream::GetMediaType(CMediaType* type) {
  BuildInputType(type, m_rate);
  return S_OK;
}

// Accepts nothing but an exact match with the type offered, so the connection cannot settle on
// another rate or layout.
HRESULT ToneStream::CheckMediaType(const CMediaType* type) {
  CMediaType mine;
  BuildInputType(&mine, m_rate);
  return *type == mine ? S_OK : E_FAIL;
}

HRESULT ToneStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  ALLOCATOR_PROPERTIES request = *props;
  request.cBuffers = std::max<long>(request.cBuffers, 4);
  // A frame is 6 floats of 4 bytes, 24 in all. The spare frame leaves room for the extra byte of
  // PartialFrame: 1536 frames ask for 36888 bytes.
  request.cbBuffer = static_cast<long>(m_perSample * 24 + 24);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed with less than was asked, and FillBuffer writes without checking the
  // buffer's size.
  return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

// Each start of the worker thread rewinds to frame 0, so a restarted graph gets the whole tone
// again, including the fault on its first sample.
HRESULT ToneStream::OnThreadCreate() {
  m_next = 0;
  return S_OK;
}

HRESULT ToneStream::FillBuffer(IMediaSample* sample) {
  // S_FALSE makes the base class end the stream, which is how the tone gets its exact length.
  if (m_next >= m_frames) return S_FALSE;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // The last sample may be shorter: 1000 frames at 480 per sample go out as 480, 480 and 40.
  UINT64 count = std::min<UINT64>(m_perSample, m_frames - m_next);
  auto* out = reinterpret_cast<float*>(data);
  for (UINT64 i = 0; i < count; ++i) {
    // Time comes from the absolute frame index, so the sines run on without a phase jump between
    // samples.
    double t = static_cast<double>(m_next + i) / m_rate;
    for (int ch = 0; ch < 6; ++ch)
      out[i * 6 + ch] = static_cast<float>(kToneAmplitude * std::sin(2.0 * kPi * kToneHz[ch] * t));
  }
  long bytes = static_cast<long>(count * 24);
  if (m_next == 0 && m_fault == SampleFault::PartialFrame) bytes += 1;
  sample->SetActualDataLength(bytes);
  // The attached type equals the connected one; what the receiver has to deal with is a type being
  // present at all.
  if (m_next == 0 && m_fault == SampleFault::TypeChange) {
    CMediaType type;
    BuildInputType(&type, m_rate);
    sample->SetMediaType(&type);
  }
  // Both times derive from absolute positions, so rounding does not add up and each stop equals
  // the next start. At 48 kHz, 512-frame samples end at 106666 and 213333.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_next * UNITS / m_rate);
  REFERENCE_TIME stop = static_cast<REFERENCE_TIME>((m_next + count) * UNITS / m_rate);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  m_next += count;
  return S_OK;
}

void AddEndpoint(const std::wstring& id, const std::string& exclusive, const std::string& clock,
                 const std::string& extraLines) {
  std::ostringstream text;
  // extraLines follows a finished line unchanged, so it can add keys to the same section and must
  // bring its own line breaks.
  text << "[endpoint]\nid = " << qmv::platform::WideToUtf8(id) << "\nname = S/PDIF " << qmv::platform::WideToUtf8(id)
       << "\nchannels = 2\nmix = pcm16 48000\nrates = 48000\nexclusive = " << exclusive << "\nclock = " << clock << "\n"
       << extraLines;
  ASSERT_EQ(S_OK, qmv::platform::audio::AddVirtualEndpoints(text.str()));
}

namespace {
// Creates the key if it is missing. The caller must close the handle.
HKEY OpenSettings() {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}
}  // namespace

void SetAc3EndpointId(const std::wstring& id) {
  HKEY key = OpenSettings();
  // The size of a REG_SZ value is in bytes and includes the terminator, hence the + 1.
  RegSetValueExW(key, L"AC3EndpointId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                 static_cast<DWORD>((id.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

void SetSettingDword(const wchar_t* name, DWORD value) {
  HKEY key = OpenSettings();
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

std::vector<Burst> ParseBursts(const std::vector<uint8_t>& bytes) {
  std::vector<Burst> bursts;
  // Bursts are taken at fixed offsets with no search for a sync word, so the recording must start
  // on a burst boundary. An incomplete tail is dropped.
  for (size_t at = 0; at + 6144 <= bytes.size(); at += 6144) {
    const uint8_t* b = bytes.data() + at;
    Burst burst;
    burst.pa = static_cast<uint16_t>(b[0] | (b[1] << 8));
    burst.pb = static_cast<uint16_t>(b[2] | (b[3] << 8));
    burst.pc = static_cast<uint16_t>(b[4] | (b[5] << 8));
    burst.pd = static_cast<uint16_t>(b[6] | (b[7] << 8));
    // pd counts bits: 20480 gives 2560 bytes. The cap is the burst less its 8 header bytes, since
    // a 16-bit pd could claim up to 8191.
    size_t length = std::min<size_t>(burst.pd / 8, 6136);
    burst.ac3.resize(length);
    // Undoes the byte swap within each 16-bit word. With an odd length the last byte stays zero.
    for (size_t i = 0; i + 1 < length; i += 2) {
      burst.ac3[i] = b[8 + i + 1];
      burst.ac3[i + 1] = b[8 + i];
    }
    for (size_t i = 8 + length; i < 6144; ++i)
      if (b[i] != 0) burst.trailingZero = false;
    bursts.push_back(std::move(burst));
  }
  return bursts;
}

bool DecodeAc3(const std::vector<Burst>& bursts, std::vector<std::vector<float>>* channels, std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
  if (!codec) {
    *error = "no AC-3 decoder";
    return false;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = ctx && packet && frame && avcodec_open2(ctx, codec, nullptr) == 0;
  channels->assign(6, {});
  const AVChannel order[6] = {AV_CHAN_FRONT_LEFT,    AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER,
                              AV_CHAN_LOW_FREQUENCY, AV_CHAN_SIDE_LEFT,   AV_CHAN_SIDE_RIGHT};
  // One packet need not yield exactly one frame, so this takes frames until the decoder has no
  // more to give.
  auto drain = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (frame->format != AV_SAMPLE_FMT_FLTP || frame->ch_layout.nb_channels != 6) {
        *error = "unexpected decoded format";
        ok = false;
      } else {
        for (int ch = 0; ch < 6; ++ch) {
          // Planes are looked up by channel because the decoder's order need not be the tests'
          // order. A layout with back instead of side channels fails here.
          int index = av_channel_layout_index_from_channel(&frame->ch_layout, order[ch]);
          if (index < 0) {
            *error = "decoded layout lacks a channel";
            ok = false;
            continue;
          }
          const auto* plane = reinterpret_cast<const float*>(frame->extended_data[index]);
          (*channels)[ch].insert((*channels)[ch].end(), plane, plane + frame->nb_samples);
        }
      }
      av_frame_unref(frame);
    }
  };
  for (const Burst& burst : bursts) {
    if (!ok) break;
    if (av_new_packet(packet, static_cast<int>(burst.ac3.size())) < 0) {
      ok = false;
      break;
    }
    std::copy(burst.ac3.begin(), burst.ac3.end(), packet->data);
    if (avcodec_send_packet(ctx, packet) < 0) {
      *error = "decoder refused a frame";
      ok = false;
    }
    av_packet_unref(packet);
    drain();
  }
  if (ok) {
    // A null packet tells the decoder that input has ended, so frames it still holds come out in
    // the last drain.
    avcodec_send_packet(ctx, nullptr);
    drain();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return ok;
}

// Fits a*sin + b*cos by least squares, so the tone's phase and level need not be known and codec
// delay does no harm. The range must lie within the signal and hold more than one sample, or det
// is zero.
double ToneSnrDb(const std::vector<float>& signal, double hz, size_t from, size_t to) {
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t n = from; n < to; ++n) {
    double w = 2.0 * kPi * hz * static_cast<double>(n) / 48000.0;
    double s = std::sin(w), c = std::cos(w);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    ys += signal[n] * s;
    yc += signal[n] * c;
  }
  double det = ss * cc - sc * sc;
  double a = (ys * cc - yc * sc) / det;
  double b = (yc * ss - ys * sc) / det;
  double fit = 0, rest = 0;
  for (size_t n = from; n < to; ++n) {
    double w = 2.0 * kPi * hz * static_cast<double>(n) / 48000.0;
    double model = a * std::sin(w) + b * std::cos(w);
    fit += model * model;
    rest += (signal[n] - model) * (signal[n] - model);
  }
  // The floor avoids a division by zero on a perfect fit. A fit 10000 times the rest gives 40 dB.
  return 10.0 * std::log10(fit / std::max(rest, 1e-20));
}

bool ToneSpan(const std::vector<float>& signal, size_t* first, size_t* last) {
  constexpr size_t kWindow = 256;
  // For the 0.3 amplitude the RMS is about 0.212, so the threshold is about 0.106.
  const double threshold = (kToneAmplitude / std::sqrt(2.0)) * 0.5;
  bool found = false;
  // The window moves one sample at a time and reports its centre, at + 128. A gap inside the tone
  // does not end the span, and a signal under 256 samples leaves both outputs untouched.
  for (size_t at = 0; at + kWindow <= signal.size(); ++at) {
    double sum = 0;
    for (size_t i = at; i < at + kWindow; ++i) sum += signal[i] * signal[i];
    if (std::sqrt(sum / kWindow) > threshold) {
      if (!found) *first = at + kWindow / 2;
      *last = at + kWindow / 2;
      found = true;
    }
  }
  return found;
}

std::string ReadAc3Log() {
  WCHAR folder[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  std::wstring path = std::wstring(folder, length) + L"Quor-Matrix-AC3-Renderer.log";
  // Sharing for writing lets the log be read while a writer still has it open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

}  // namespace ac3test
