// The DSM muxer: writes the DSM container from any number of video, audio,
// text and subtitle inputs through the muxer framework, with the file's and
// the streams' properties, the resources and chapters of the upstream
// filters, and a seek index.
#pragma once

#include <list>

#include "filters/internal/dsm/DSM.h"
#include "filters/internal/muxer/BaseMuxer.h"

DEFINE_GUID(CLSID_DSMMuxer, 0xC6590B76, 0x587E, 0x4082, 0x91, 0x25, 0x68, 0x0D, 0x06, 0x93, 0xA9, 0x7B);

class CDSMMuxerFilter : public CBaseMuxerFilter {
 public:
  CDSMMuxerFilter(LPUNKNOWN pUnk, HRESULT* phr, bool autoChapters = true, bool autoResources = true);

 protected:
  void InitMuxing() override;
  void WriteHeader(IBitStream* pBS) override;
  void WritePacket(IBitStream* pBS, MuxInputPacket* pPacket) override;
  void WriteFooter(IBitStream* pBS) override;
  using CBaseMuxerFilter::WriteFooter;
  using CBaseMuxerFilter::WriteHeader;
  using CBaseMuxerFilter::WritePacket;

 private:
  struct PendingSyncPoint {
    BYTE id;
    REFERENCE_TIME start, stop;
    UINT64 fp;
  };
  struct IndexEntry {
    BYTE id;
    REFERENCE_TIME rt, rtFirst;
    UINT64 fp;
  };

  void WritePacketHeader(IBitStream* pBS, DsmPacketType type, UINT64 len);
  void WriteFileInfoPacket(IBitStream* pBS);
  void WriteStreamInfoPacket(IBitStream* pBS, CBaseMuxerInputPin* pPin);
  void RecordSyncPoint(const MuxInputPacket* pPacket, UINT64 fp);

  bool m_fAutoChapters;
  bool m_fAutoRes;
  std::list<PendingSyncPoint> m_isps;
  std::list<IndexEntry> m_idxsps;
};
