// Reads the broadcast tables of the multiplex a tuner is locked to (service
// description, association and program map, network information, and the
// ATSC master guide and virtual channel tables) into channel records, one
// section at a time from the graph's section service.
#pragma once

#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture/DigitalChannel.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/mpeg2data.h"

// The event running now on a service, as the on-screen display and the
// information panel show it.
struct EITData {
  CString eventName;
  CString eventDescription;
  time_t startTime = 0;  // seconds since 1970, UTC
  time_t duration = 0;   // seconds
  CString strStartTime;  // "%H:%M", local time
  CString strEndTime;
  std::vector<std::pair<CString, CString>> extendedDescriptorsItems;  // description, text
  CString extendedDescriptorsText;
  int parentalRating = -1;  // minimum age; -1 when none is given
  CString content;          // genre names joined by ", "
};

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
  // Reads the running event of service `sid` from the present/following
  // table: 0 when found, E_FAIL when 22 sections did not hold it, the
  // service's own code when a request fails; the record is reset unless found.
  HRESULT ParseEIT(ULONG sid, EITData& record);

  // Now, in seconds since 1970: an event's start time is read against it.
  time_t (*m_Clock)() = [] { return std::time(nullptr); };

  // Services found, by service id; only the SDT and VCT passes add entries.
  std::unordered_map<ULONG, DigitalChannel> Channels;

  // The request filter: section 0 of each table.
  MPEG2_FILTER m_Filter{};

 private:
  CComPtr<IMpeg2Data> m_sections;
};
