// What the renderer tests share: the two renderer libraries created through
// their own class factories, a source of any audio type and bytes, a filter
// graph around them, the settings, virtual endpoints and ASIO drivers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/audio/AsioDrivers.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/control.h"
#include "platform/testing/FilterTestGraph.h"
#include "renderers/QuorMediaTypes.h"
#include "renderers/QuorPlaybackStatus.h"

namespace quortest {

using ATL::CComPtr;

inline constexpr CLSID kLosslessClsid = {0xF9E9C463, 0x58BF, 0x4F70, {0xB2, 0xC7, 0x11, 0x08, 0xBD, 0xA6, 0x43, 0xB1}};
inline constexpr CLSID kLossyClsid = {0xD2274397, 0x987B, 0x4A05, {0x87, 0xFF, 0xE9, 0x48, 0xA4, 0x65, 0x13, 0x66}};
inline constexpr CLSID kLosslessPageClsid = {
    0x4EAA214C, 0x2E15, 0x46BC, {0x8B, 0x12, 0x0A, 0x90, 0x70, 0x9E, 0x95, 0x21}};

// The library file of a build.
std::string LibraryPath(bool lossy);
// Calls an export without arguments (DllRegisterServer, ...) of a library.
HRESULT CallExport(bool lossy, const char* name);
// A renderer made by the library's DllGetClassObject, without registration.
CComPtr<IBaseFilter> CreateRenderer(bool lossy);

// A format block and the media type around it.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD bits, WORD valid, DWORD mask);
CMediaType PcmType(const WAVEFORMATEXTENSIBLE& format, const GUID& subtype = MEDIASUBTYPE_PCM);
CMediaType PrivateType(const WAVEFORMATEXTENSIBLE& format, bool lossy);
CMediaType DopType(DWORD rate);
CMediaType NativeDsdType(DWORD byteRate);

// A push source of `bytes` in samples of `perSample` bytes under `type`.
// With `videoPin` it also offers video on a second output that stays unconnected.
class ByteSource : public CSource, public QuorPlaybackStatus {
 public:
  ByteSource(const CMediaType& type, std::vector<uint8_t> bytes, size_t perSample, bool videoPin = false);
  // Called on the worker for sample n (0-based) before it is delivered.
  std::function<void(size_t n, IMediaSample* sample)> onSample;
  // Called on the worker after the last sample, before the end of stream.
  std::function<void()> beforeEnd;
  // Answers QuorPlaybackStatus with this text when not empty.
  std::wstring statusText;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP GetStatusText(BSTR* text) override;
};

struct TestGraph : qmv::testing::FilterTestGraph {
  // Runs and waits for completion; the HRESULT of an EC_ERRORABORT instead,
  // or E_ABORT on time-out.
  HRESULT PlayToEnd(DWORD timeoutMs = 10000);
};

// A source of `bytes` connected to a new renderer of a build in a graph of
// their own; the graph is stopped at the end.
struct Playback {
  CComPtr<IBaseFilter> renderer;
  CComPtr<IBaseFilter> sourceFilter;
  ByteSource* source = nullptr;
  TestGraph graph;
  HRESULT connected = E_FAIL;

  Playback(const CMediaType& type, std::vector<uint8_t> bytes, size_t perSample, bool lossy = false,
           bool videoPin = false);
  ~Playback();
};

// Endpoints of the process, from description text.
void UseEndpoints(const std::string& text);
// One recording endpoint: `exclusive` types ("pcm16, pcm24in32"), rates and extra lines.
std::string Endpoint(const std::string& id, const std::string& exclusive, const std::string& rates, int channels = 2,
                     const std::string& extra = "clock = fast\n");
// What endpoint `id` has played.
qmv::platform::audio::VirtualRecording Recording(const std::wstring& id);

// ASIO drivers of the process, from description text; the class identifier of one.
void UseAsioDrivers(const std::string& text);
std::wstring AsioClsid(const std::wstring& name);
qmv::platform::audio::VirtualAsioRecording AsioRecording(const std::wstring& name);

// Removes every setting of a build.
void ClearSettings(bool lossy);
// Writes settings of a build under HKCU\Software\Quor-Lossless (or -Lossy).
void SetDword(bool lossy, const wchar_t* name, DWORD value, const wchar_t* subkey = nullptr);
void SetString(bool lossy, const wchar_t* name, const std::wstring& value);

// The renderer's status text.
std::wstring StatusText(IBaseFilter* renderer);

// Little-endian samples of `bytes` each.
std::vector<uint8_t> Samples(const std::vector<int64_t>& values, unsigned bytes);
// Deterministic samples filling the top `valid` bits of `bytes`-byte containers.
std::vector<uint8_t> TestPcm(size_t frames, unsigned channels, unsigned bytes, unsigned valid, unsigned seed);

}  // namespace quortest
