// The system's WAVE Parser (CLSID_WAVEParser): a RIFF WAVE stream pulled
// from an upstream IAsyncReader goes out as its own audio type (the "fmt "
// chunk as WAVEFORMATEX or WAVEFORMATEXTENSIBLE) in samples of a tenth of a
// second, block aligned, with their times; the output pin seeks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/baseclasses/source.h"

namespace qmv::platform::dshow {

// Where the audio of a RIFF WAVE file is: its format block and data chunk.
struct WaveLayout {
  std::vector<BYTE> format;  // the "fmt " chunk as it stands
  LONGLONG dataOffset = 0;
  LONGLONG dataBytes = 0;
};

// Parses the RIFF header and chunks from a reader; S_OK, or
// VFW_E_INVALID_FILE_FORMAT when it is no usable WAVE file.
HRESULT ParseWave(IAsyncReader* reader, WaveLayout& layout);

class CWaveParser;
class CWaveOutputPin;

class CWaveSeeking : public CSourceSeeking {
 public:
  CWaveSeeking(IPin* owner, CCritSec* lock, CWaveOutputPin* pin);
  STDMETHODIMP SetRate(double rate) override { return rate == 1.0 ? CSourceSeeking::SetRate(rate) : E_INVALIDARG; }
  void Reset(REFERENCE_TIME duration);
  REFERENCE_TIME Start() const { return m_rtStart; }
  REFERENCE_TIME StopTime() const { return m_rtStop; }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }

 private:
  CWaveOutputPin* m_pin;
};

class CWaveOutputPin : public CSourceStream {
 public:
  CWaveOutputPin(CWaveParser* filter, HRESULT* phr, const WaveLayout& layout, IAsyncReader* reader);
  ~CWaveOutputPin() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT ApplySeek();

 protected:
  HRESULT GetMediaType(CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;

 private:
  LONGLONG BytesAt(REFERENCE_TIME t) const;
  REFERENCE_TIME TimeAt(LONGLONG bytes) const;

  CCritSec m_seekLock;
  CWaveSeeking m_seeking;
  WaveLayout m_layout;
  IAsyncReader* m_reader;
  DWORD m_bytesPerSecond = 0;
  WORD m_block = 1;
  LONGLONG m_pos = 0, m_end = 0;  // bytes within the data chunk
  REFERENCE_TIME m_segmentStart = 0;
  bool m_discontinuity = true;
};

class CWaveParser : public CSource {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CWaveParser(LPUNKNOWN unk, HRESULT* phr);
  ~CWaveParser() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;

  HRESULT Open(IAsyncReader* reader);
  void Close();

 private:
  class CInputPin;
  CInputPin* m_input = nullptr;
};

// The registry entries Windows ships for WAVE files: the check bytes under
// HKCR\Media Type that name File Source (Async), and the parser's own
// registration with the filter mapper. Written once, when missing.
void RegisterWaveParserEntries();

}  // namespace qmv::platform::dshow
