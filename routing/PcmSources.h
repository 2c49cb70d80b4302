// Two small sources that hand 16-bit stereo 44.1 kHz PCM straight to the
// suite's lossless chain: an audio CD track, and the WAVE file of a CUE album
// (whose tracks are positions the player seeks to). Every media sample stands
// for 0.2 s.
#pragma once

#include "filters/internal/asyncreader/BaseStream.h"
#include "filters/internal/readers/CDDAReader.h"
#include "graph/FGFilterInternal.h"
#include "graph/BaseSource.h"

DEFINE_GUID(CLSID_QuorCddaPcmSource, 0x5D47B9A1, 0x5A07, 0x477A, 0x9E, 0x78, 0x70, 0xE8, 0xC9, 0xA9, 0x6B, 0x10);
DEFINE_GUID(CLSID_QuorCueWavPcmSource, 0x7B21D743, 0x0D12, 0x4BBF, 0x9F, 0x71, 0xCE, 0xDC, 0x7A, 0x63, 0xA2, 0x04);

inline constexpr REFERENCE_TIME kPcmSourceFrameTime = 2000000;  // 0.2 s
inline constexpr LONG kPcmSourceSampleBytes = 35280;            // 0.2 s of CD audio

// What both streams share: the CD-audio type, buffers of 0.2 s, and the
// position and stop of the stream in bytes of PCM.
class QuorPcmStreamBase : public CBaseStream {
 public:
  QuorPcmStreamBase(LPCTSTR name, CSource* source, HRESULT* phr) : CBaseStream(name, source, phr) {}

 protected:
  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  // Sets the frame time and the duration (and stop) for `pcmBytes` of sound.
  void SetLength(LONGLONG pcmBytes);
  // The stream position and stop in PCM bytes, each on the nearest sample.
  LONGLONG PositionBytes() const;
  LONGLONG StopBytes() const;
};

class QuorCddaPcmStream : public QuorPcmStreamBase {
 public:
  QuorCddaPcmStream(LPCWSTR path, CSource* source, HRESULT* phr);

 protected:
  HRESULT FillFrame(IMediaSample* sample, int frame, PBYTE out, long& length) override;

 private:
  CCDDAStream m_cdda;
  LONGLONG m_pcmBytes = 0;
};

class QuorCueWavPcmStream : public QuorPcmStreamBase {
 public:
  QuorCueWavPcmStream(LPCWSTR path, CSource* source, HRESULT* phr);
  ~QuorCueWavPcmStream() override;

  // Walks the RIFF chunks: canonical 16-bit stereo 44.1 kHz PCM only.
  bool OpenWave();
  bool ReadAt(UINT64 offset, void* buffer, DWORD count);

 protected:
  HRESULT FillFrame(IMediaSample* sample, int frame, PBYTE out, long& length) override;

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  UINT64 m_dataOffset = 0;
  UINT64 m_dataSize = 0;
};

class QuorCddaPcmSource : public CBaseSource<QuorCddaPcmStream> {
 public:
  QuorCddaPcmSource() : CBaseSource(L"Quor-CDDA PCM Source", CLSID_QuorCddaPcmSource) {}
  QuorCddaPcmSource(LPUNKNOWN, HRESULT*) : QuorCddaPcmSource() {}
};

class QuorCueWavPcmSource : public CBaseSource<QuorCueWavPcmStream> {
 public:
  QuorCueWavPcmSource() : CBaseSource(L"Quor-CUE WAV PCM Source", CLSID_QuorCueWavPcmSource) {}
  QuorCueWavPcmSource(LPUNKNOWN, HRESULT*) : QuorCueWavPcmSource() {}
};

// Made by the graph manager's internal descriptors.
template <>
inline const CLSID& InternalFilterTraits<QuorCddaPcmSource>::Clsid() {
  return CLSID_QuorCddaPcmSource;
}
template <>
inline const CLSID& InternalFilterTraits<QuorCueWavPcmSource>::Clsid() {
  return CLSID_QuorCueWavPcmSource;
}
