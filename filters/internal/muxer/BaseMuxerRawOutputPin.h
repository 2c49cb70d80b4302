// The partner output pin of each muxer input ("~Output %u"): connected to a
// pin that offers IStream, it writes that input's stream as a file of its own
// in the form its media type calls for: SubRip text, SubStation Alpha and
// Advanced SubStation Alpha scripts, VobSub with its ".idx" companion, WAV,
// ADTS AAC, AVC with start codes, or the bare packet bytes. It runs on the
// muxer thread only.
#pragma once

#include <vector>

#include "filters/internal/muxer/BaseMuxer.h"

class CBaseMuxerRawOutputPin : public CBaseMuxerOutputPin, public CBaseMuxerRelatedPin {
 public:
  CBaseMuxerRawOutputPin(LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  virtual void WriteRawHeader(const CMediaType& mt);
  virtual void WriteRawPacket(const CMediaType& mt, const MuxInputPacket* pPacket);
  virtual void WriteRawFooter(const CMediaType& mt);

 private:
  struct VobSubIndexEntry {
    REFERENCE_TIME rt;
    UINT64 fp;
  };
  void WriteVobSubPacks(IBitStream* pBS, const MuxInputPacket* pPacket);
  void WriteVobSubIndex(const CMediaType& mt);

  std::vector<VobSubIndexEntry> m_idx;
};
