// Media for the splitter and decoder tests, made at test time with Debian's
// ffmpeg, and ffmpeg/ffprobe again as the oracle for what the files hold;
// a recording renderer; and the filters created from their library files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/control.h"

namespace qmv::lav::test {

// Runs a shell command; true when it exited 0.
bool Run(const std::string& command);
// A command's standard output.
std::vector<std::uint8_t> Capture(const std::string& command);
std::string CaptureText(const std::string& command);

// A file made by `ffmpeg -y <args> <dir/name>` in a folder of the test's own.
std::filesystem::path Make(const std::string& name, const std::string& ffmpegArgs);
std::wstring Wide(const std::filesystem::path& p);
std::string Quote(const std::filesystem::path& p);

// ffmpeg's decode of every frame of `file` as raw pixels of `pixelFormat`.
std::vector<std::uint8_t> FfmpegFrames(const std::filesystem::path& file, const char* pixelFormat);
// The peak signal-to-noise ratio in dB of two pictures of `n` bytes, over the
// first `used` bytes of each `step`-byte pixel (the colours of BGR0 by
// default); 99 for equal pictures.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t step = 4, std::size_t used = 3);

// A stream whose pictures change size part way, as a broadcast's do between
// programmes: one second at 160x120, its left half red and its right half
// blue, then one at 320x240, green above white, in a transport stream (or
// another container, `extension`) whose type tells the first size only.
std::filesystem::path MakeTwoSizeStream(const std::string& extension = "ts");
// Points of a picture of the stream with the colour they show (0xRRGGBB):
// the 160 or the 320 pixels wide part.
struct ColourSpot {
  int x, y;
  std::uint32_t colour;
};
std::vector<ColourSpot> TwoSizeSpots(int width);
// Near `want` in every colour (the pictures are compressed and scaled).
bool NearColour(std::uint32_t got, std::uint32_t want);

// The library files in the LAVFilters folder, and filters made from them
// through their own DllGetClassObject.
std::wstring LibraryPath(const char* file);
CComPtr<IBaseFilter> CreateFromLibrary(const char* file, REFCLSID clsid);
// Registers a library as regsvr32 does (its DllRegisterServer).
bool RegisterLibrary(const char* file);
// A splitter source that has loaded `file`.
CComPtr<IBaseFilter> LoadedSource(const std::filesystem::path& file);

// A renderer that accepts every type of one major type (any when GUID_NULL)
// and one subtype (any when GUID_NULL; kPcmSubtypes: integer or float PCM),
// and records each sample as it comes, without waiting for a clock.
DEFINE_GUID(kPcmSubtypes, 0x5A1F2C33, 0x0D4E, 0x4B7A, 0x8E, 0x21, 0x6F, 0x90, 0x3C, 0x55, 0x12, 0x7D);
class RecordingSink : public CBaseRenderer {
 public:
  explicit RecordingSink(const GUID& major = GUID_NULL, const GUID& subtype = GUID_NULL);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

  struct Sample {
    REFERENCE_TIME start = INT64_MIN, stop = INT64_MIN;
    bool sync = false, discontinuity = false, typeChanged = false;
    int generation = 0;  // flushes before it arrived
    std::vector<std::uint8_t> data;
  };
  std::vector<Sample> Samples();
  std::vector<std::uint8_t> AllBytes();
  CMediaType Type();
  bool Ended();
  int Flushes();
  void Clear();
  IPin* In() { return GetPin(0); }

 private:
  GUID m_major, m_subtype;
  std::mutex m_mutex;
  std::vector<Sample> m_samples;
  CMediaType m_type;
  bool m_ended = false;
  int m_flushes = 0;
};

// A new sink, kept alive by `holder`.
RecordingSink* MakeSink(CComPtr<IBaseFilter>& holder, const GUID& major = GUID_NULL, const GUID& subtype = GUID_NULL);

// A graph of our own, with helpers to build and run it.
struct Graph {
  Graph();
  CComPtr<IGraphBuilder> builder;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
  CComPtr<IMediaSeeking> seeking;

  IPin* Pin(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);
  IPin* PinNamed(IBaseFilter* filter, const wchar_t* name);
  // Runs until EC_COMPLETE (true) or a failure event or the time limit.
  bool RunToCompletion(long timeoutMs = 30000);
};

// A splitter source that has loaded `file`, its pin `pin` connected to a new
// sink of `major` and `subtype`: through `decoder` when given, otherwise
// through whatever the graph finds. `connected` is the outcome of the last
// connection, the one to the sink, for the tests that expect a refusal.
struct DecoderChain {
  DecoderChain(const std::filesystem::path& file, const wchar_t* pin, const GUID& major, const GUID& subtype,
               CComPtr<IBaseFilter> decoder = nullptr);
  Graph g;
  CComPtr<IBaseFilter> source, decoder, holder;
  RecordingSink* sink = nullptr;
  HRESULT connected = E_FAIL;
};

bool WaitUntil(const std::function<bool()>& done, long timeoutMs = 20000);

}  // namespace qmv::lav::test
