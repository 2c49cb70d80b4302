// What the AC-3 renderer tests share: a 5.1 float tone source, virtual
// S/PDIF endpoints, and reading the recorded bursts back through an AC-3
// decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/streams.h"

namespace ac3test {

// Channel tones (Hz) in the order FL, FR, FC, LFE, SL, SR.
extern const double kToneHz[6];
constexpr double kToneAmplitude = 0.3;

class ToneStream;

// What the first sample of a ToneSource does wrong.
enum class SampleFault {
  None,
  PartialFrame,  // one byte more than whole frames
  TypeChange,    // carries a media type
};

// Pushes `frames` 5.1 float frames at `rate` in samples of `perSample`
// frames; each channel a sine of its own kToneHz.
class ToneSource : public CSource {
 public:
  ToneSource(DWORD rate, UINT64 frames, UINT32 perSample, SampleFault fault = SampleFault::None);
  ToneStream* Stream() const { return m_stream; }

 private:
  ToneStream* m_stream;
};

class ToneStream : public CSourceStream {
 public:
  ToneStream(HRESULT* phr, ToneSource* parent, DWORD rate, UINT64 frames, UINT32 perSample, SampleFault fault);
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT OnThreadCreate() override;

 private:
  DWORD m_rate;
  UINT64 m_frames;
  UINT32 m_perSample;
  SampleFault m_fault;
  UINT64 m_next = 0;
};

// The matrix input type at `rate` (6 float channels, mask 0x60F).
void BuildInputType(CMediaType* type, DWORD rate);

// Adds a virtual render endpoint `id` whose exclusive formats are
// `exclusive` (e.g. "ac3spdif") and whose clock is `clock`, with further
// description lines in `extraLines`.
void AddEndpoint(const std::wstring& id, const std::string& exclusive, const std::string& clock,
                 const std::string& extraLines = "");
void SetAc3EndpointId(const std::wstring& id);
void SetSettingDword(const wchar_t* name, DWORD value);

struct Burst {
  uint16_t pa = 0, pb = 0, pc = 0, pd = 0;
  std::vector<uint8_t> ac3;  // the frame with its byte order restored
  bool trailingZero = true;
};

// Splits recorded bytes into 6144-byte bursts.
std::vector<Burst> ParseBursts(const std::vector<uint8_t>& bytes);

// Decodes the bursts' frames; channels in the order FL, FR, FC, LFE, SL, SR.
bool DecodeAc3(const std::vector<Burst>& bursts, std::vector<std::vector<float>>* channels, std::string* error);

// The ratio, in dB, of a sine fitted at `hz` (48 kHz) over [from, to) to
// what the fit leaves.
double ToneSnrDb(const std::vector<float>& signal, double hz, size_t from, size_t to);

// First and last sample index where the 256-sample RMS exceeds half the
// tone's RMS; false when never.
bool ToneSpan(const std::vector<float>& signal, size_t* first, size_t* last);

// The whole of the renderer's log in the temporary folder.
std::string ReadAc3Log();

}  // namespace ac3test
