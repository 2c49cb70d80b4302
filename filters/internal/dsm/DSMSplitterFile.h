// The DSM parser: reads the header packets and the end of a DSM file, and
// finds packets and seek positions for the demultiplexing thread.
#pragma once

#include <map>
#include <vector>

#include "common/DsmBags.h"
#include "filters/internal/dsm/DSM.h"
#include "filters/internal/splitter/BaseSplitterFile.h"
#include "filters/internal/splitter/BaseSplitterOutputPin.h"
#include "platform/dshow/baseclasses/mtype.h"

class CDSMSplitterFile : public CBaseSplitterFile {
 public:
  // Parses the headers into the given bags; hr fails for a source that is
  // not a DSM file.
  CDSMSplitterFile(IAsyncReader* pReader, HRESULT& hr, IDSMResourceBagImpl& res, IDSMChapterBagImpl& chap);

  // The next packet from the current position within `budget` bytes of
  // search: its position (of the sync word), type and payload length. The
  // reader then stands at the payload.
  bool FindNextPacket(LONGLONG budget, LONGLONG& syncpos, DsmPacketType& type, UINT64& len);
  bool ReadMediaTypePacket(UINT64 len, BYTE& id, CMediaType& mt);
  bool ReadSamplePacket(UINT64 len, Packet* p, bool withData = true);
  bool ReadPropertyPairs(UINT64 len, std::map<CStringA, CStringW>& pairs);
  bool ReadSyncPoints(UINT64 len, std::vector<DsmSyncPoint>& index);
  bool ReadResourcePacket(UINT64 len, IDSMResourceBagImpl& res);
  bool ReadChaptersPacket(UINT64 len, IDSMChapterBagImpl& chap);
  // A UTF-8 string ending with a zero byte, read within `maxLength` bytes;
  // `consumed` counts the zero byte.
  CStringW ReadDsmString(UINT64 maxLength, UINT64& consumed);
  // The file offset at which demultiplexing starts for time t (counted from
  // the first timestamp).
  LONGLONG LocateSeekPosition(REFERENCE_TIME t);
  // Read failures met so far (not the end of the data).
  UINT ReadErrorCount() const { return m_readErrors; }
  HRESULT LastReadError() const { return m_lastReadError; }

  std::map<BYTE, CMediaType> m_mts;
  REFERENCE_TIME m_rtFirst = 0;
  REFERENCE_TIME m_rtDuration = 0;
  std::vector<DsmSyncPoint> m_sps;
  std::map<CStringA, CStringW> m_fim;
  std::map<BYTE, std::map<CStringA, CStringW>> m_sim;

  HRESULT ReadBytes(BYTE* pData, LONGLONG len) override;

 private:
  HRESULT ParseHeaders(IDSMResourceBagImpl& res, IDSMChapterBagImpl& chap);
  UINT m_readErrors = 0;
  HRESULT m_lastReadError = S_OK;
};
