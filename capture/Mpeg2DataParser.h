// Reads the broadcast tables of the multiplex a tuner is locked to (service
// description, association and program map, network information, and the
// ATSC master guide and virtual channel tables) into channel records, one
// section at a time from the graph's section service.
#pragma once

#include <unordered_map>

#include "capture/DigitalChannel.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/mpeg2data.h"

class CMpeg2DataParser {
 public:
  // A section whose table id is not the one asked for.
  static constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

  explicit CMpeg2DataParser(IMpeg2Data* sections);

  HRESULT ParseSDT(ULONG frequency, ULONG bandwidth, ULONG symbolRate);
  // Sets `vctTableId` to -1, then to the virtual channel table to read
  // (0xC8 terrestrial, 0xC9 cable).
  HRESULT ParseMGT(int& vctTableId);
  HRESULT ParseVCT(ULONG frequency, ULONG bandwidth, ULONG symbolRate, TID tableId);
  // Reads the association table and, for each known program, its map.
  HRESULT ParsePAT();
  HRESULT ParsePMT(DigitalChannel& channel);
  // Applies logical channel numbers to known services.
  HRESULT ParseNIT();

  // Services found, by service id; only the SDT and VCT passes add entries.
  std::unordered_map<ULONG, DigitalChannel> Channels;

  // The request filter: section 0 of each table.
  MPEG2_FILTER m_Filter{};

 private:
  CComPtr<IMpeg2Data> m_sections;
};
