// What the source tests that play files through a graph share: test files
// with the PCM they hold, the sources made directly, and a fixture with a
// graph that plays a loaded source into a FloatRecorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FloatRecorder.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/control.h"

namespace quormatrix::sourcetest {

constexpr LONG kGenerousMs = 20000;

enum class Kind { Flac, Wav, Alac };

// A file on disk with the stereo PCM it holds and its packet sizes.
struct TestFile {
  std::wstring path;
  std::vector<std::uint8_t> pcm;
  unsigned bits = 16, rate = 44100;
  std::vector<std::uint32_t> packets;
  std::uint64_t Frames() const { return pcm.size() / (2 * (bits / 8)); }
};

std::wstring Wide(const std::filesystem::path& p);
TestFile MakeFlac(const std::filesystem::path& dir, unsigned bits, unsigned rate, std::size_t frames,
                  unsigned block = 4096, unsigned seed = 1);
TestFile MakeWav(const std::filesystem::path& dir, unsigned bits, unsigned rate, std::size_t frames, unsigned seed = 1);
// The .m4a as the ALAC decoder gives it back.
TestFile MakeAlac(const std::filesystem::path& dir, unsigned bits, unsigned rate, std::size_t frames);

CComPtr<IBaseFilter> CreateSource(Kind kind);
bool SameBits(const std::vector<float>& a, const std::vector<float>& b);
std::string ReadText(const std::wstring& path);
// A file in the temporary folder, where the sources write their logs.
std::wstring TempFile(const wchar_t* name);

class SourceGraphTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void SetDword(const wchar_t* name, DWORD value);
  static void SetString(const wchar_t* name, const std::wstring& value);
  static IPin* OutputPin(IBaseFilter* filter);

  // Adds the source (already loaded) and a recorder, and connects them.
  void Build(IBaseFilter* source);
  void RunToCompletion();

  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
  FloatRecorder* recorder = nullptr;
  CComPtr<IBaseFilter> recorderFilter;
  std::filesystem::path dir;
};

}  // namespace quormatrix::sourcetest
