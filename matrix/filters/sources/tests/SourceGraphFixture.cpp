/*
 * Makes test audio files paired with the PCM and packet sizes a player should find in them,
 * creates the source filters, and plays a source through a filter graph into a recorder. SetUp
 * opens COM, builds an empty graph and clears the settings key, so a test writes its settings
 * after that. It then passes a loaded source to Build and calls RunToCompletion, after which the
 * recorder can be read. TearDown stops the graph and clears the settings again.
 */
#include "SourceGraphFixture.h"

#include <algorithm>
#include <cstring>

#include "SourceTestMedia.h"
#include "matrix/codecs/IngressDecoder.h"
#include "matrix/codecs/Mp4AlacParser.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/filters/sources/QuorMatrixAlacSource.h"
#include "matrix/filters/sources/QuorMatrixFlacSource.h"
#include "matrix/filters/sources/QuorMatrixWavSource.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace quormatrix::sourcetest {

std::wstring Wide(const std::filesystem::path& p) { return qmv::platform::Utf8ToWide(p.string()); }

TestFile MakeFlac(const std::filesystem::path& dir, unsigned bits, unsigned rate, std::size_t frames, unsigned block,
                  unsigned seed) {
  const auto samples = testing::MakeTestSignal(frames, 2, bits, seed);
  const FlacFile flac = MakeFlacFile(samples, bits, rate, block);
  // The name holds only seed and bit depth, such as s1-16.flac, so two files in one directory that
  // differ only in rate or length need different seeds.
  const auto path = dir / ("s" + std::to_string(seed) + "-" + std::to_string(bits) + ".flac");
  testing::WriteFileBytes(path.string(), flac.bytes);
  return {Wide(path), PcmBytes(samples, bits), bits, rate, flac.blockSizes};
}

TestFile MakeWav(const std::filesystem::path& dir, unsigned bits, unsigned rate, std::size_t frames, unsigned seed) {
  const auto samples = testing::MakeTestSignal(frames, 2, bits, seed);
  const auto path = dir / ("s" + std::to_string(seed) + "-" + std::to_string(bits) + ".wav");
  testing::WriteFileBytes(path.string(), MakeWavFile({2, bits, rate}, samples));
  TestFile file{Wide(path), PcmBytes(samples, bits), bits, rate, {}};
  // A WAV has no packets of its own, so the frames are cut into runs of 4096: 10000 frames give
  // 4096, 4096 and 1808.
  for (std::size_t m = 0; m < frames; m += 4096)
    file.packets.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(4096, frames - m)));
  return file;
}

// The expected PCM is read back from the written file, packet by packet. A step that fails ends
// the work early and returns what was gathered so far, so pcm is empty if writing, parsing or
// opening the decoder failed.
TestFile MakeAlac(const std::filesystem::path& dir, unsigned bits, unsigned rate, std::size_t frames) {
  const auto path = dir / ("a" + std::to_string(bits) + ".m4a");
  testing::M4aTrack track;
  track.bits = bits;
  track.rate = rate;
  track.frames = frames;
  TestFile file{Wide(path), {}, bits, rate, {}};
  if (!testing::WriteM4a(path.string(), {track})) return file;
  Mp4AlacParser parser;
  std::string error;
  IngressDecoder decoder;
  if (!parser.Parse(file.path.c_str(), error) ||
      !decoder.Open(1, parser.MagicCookie().data(), parser.MagicCookie().size(), error))
    return file;
  std::vector<std::uint8_t> packet, pcm;
  for (std::size_t i = 0; i < parser.Packets().size(); ++i) {
    std::uint32_t decoded = 0;
    if (!parser.ReadPacket(i, packet) || !decoder.DecodePacket(packet.data(), packet.size(), pcm, decoded, error))
      return file;
    file.pcm.insert(file.pcm.end(), pcm.begin(), pcm.end());
    file.packets.push_back(decoded);
  }
  return file;
}

// Returns a null pointer if creation fails. The query puts the reference the caller owns into the
// CComPtr.
CComPtr<IBaseFilter> CreateSource(Kind kind) {
  HRESULT hr = E_FAIL;
  CUnknown* object = kind == Kind::Flac  ? QuorMatrixFlacSource::CreateInstance(nullptr, &hr)
                     : kind == Kind::Wav ? QuorMatrixWavSource::CreateInstance(nullptr, &hr)
                                         : QuorMatrixAlacSource::CreateInstance(nullptr, &hr);
  CComPtr<IBaseFilter> filter;
  if (object && SUCCEEDED(hr))
    object->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
  return filter;
}

// Compares bytes, not values, so 0.0 and -0.0 differ while identical NaNs match. The empty check
// keeps memcmp from being given null pointers.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

std::string ReadText(const std::wstring& path) {
  // Sharing for writing lets a file be read while another handle still has it open for writing. A
  // file that can't be opened gives the same empty string as an empty file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(h);
  return text;
}

std::wstring TempFile(const wchar_t* name) {
  WCHAR folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder) + name;
}

void SourceGraphTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  // Has to come before CoCreateInstance, which looks up the class registered here.
  qmv::platform::RegisterFilterGraphClasses();
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  control = CComQIPtr<IMediaControl>(graph);
  events = CComQIPtr<IMediaEventEx>(graph);
  ASSERT_TRUE(control && events);
  // Values left by an earlier run would otherwise change what the sources do in this test.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix");
  dir = qmv::testing::MakeTestDir("sources");
}

void SourceGraphTest::TearDown() {
  // TearDown also runs when an assertion ended SetUp early, so control may be null here.
  if (control) control->Stop();
  // These interface pointers are let go while COM is still open. As members they would otherwise
  // last until the fixture is destroyed, after CoUninitialize.
  control.Release();
  events.Release();
  graph.Release();
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix");
  CoUninitialize();
}

void SourceGraphTest::SetDword(const wchar_t* name, DWORD value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", name, REG_DWORD, &value, sizeof value);
}

void SourceGraphTest::SetString(const wchar_t* name, const std::wstring& value) {
  // The size is in bytes and includes the terminating null: a two-character value passes 3 *
  // sizeof(WCHAR).
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

// Returns the first pin the filter lists, or null if it lists none. The pointer is borrowed: the
// caller must not release it or use it after the filter is gone.
IPin* SourceGraphTest::OutputPin(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  pins->Next(1, &pin, nullptr);
  if (pin) pin->Release();  // the filter keeps it alive
  return pin;
}

void SourceGraphTest::Build(IBaseFilter* source) {
  recorder = new FloatRecorder();
  // This temporary reference keeps the new recorder alive until recorderFilter holds its own.
  // After that the raw recorder pointer owns nothing.
  recorder->NonDelegatingAddRef();
  // Taking the address of a CComPtr expects it to be empty, and it may still hold the recorder of
  // an earlier Build.
  recorderFilter.Release();
  recorder->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&recorderFilter));
  recorder->NonDelegatingRelease();
  ASSERT_EQ(S_OK, graph->AddFilter(source, L"Source"));
  ASSERT_EQ(S_OK, graph->AddFilter(recorderFilter, L"Recorder"));
  // ConnectDirect puts no other filters in between, so the recorder gets exactly what the source
  // delivers.
  ASSERT_EQ(S_OK, graph->ConnectDirect(OutputPin(source), recorder->In(), nullptr));
  CComQIPtr<IMediaFilter> timing(graph);
  ASSERT_TRUE(timing);
  timing->SetSyncSource(nullptr);  // render as fast as delivered
}

void SourceGraphTest::RunToCompletion() {
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  // The wait also succeeds when playback ends through an error or abort, which is why the code is
  // checked separately. On a timeout the function returns here and TearDown stops the graph.
  ASSERT_EQ(S_OK, events->WaitForCompletion(kGenerousMs, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  control->Stop();
}

}  // namespace quormatrix::sourcetest
