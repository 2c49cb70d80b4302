// The MPEG-2 sections and tables service of a digital TV graph: a caller asks
// for the sections of one table on one PID and reads them from a section list.
// Declarations only; the service is a filter of the reception graph.
#pragma once

#include "platform/dshow/strmif.h"

typedef WORD PID;
typedef BYTE TID;

#pragma pack(push, 1)

typedef struct {
  BOOL fSpecifyProtocol;
  BYTE Protocol;
  BOOL fSpecifyType;
  BYTE Type;
  BOOL fSpecifyMessageId;
  WORD MessageId;
  BOOL fSpecifyTransactionId;
  BOOL fUseTrxIdMessageIdMask;
  DWORD TransactionId;
  BOOL fSpecifyModuleVersion;
  BYTE ModuleVersion;
  BOOL fSpecifyBlockNumber;
  WORD BlockNumber;
  BOOL fGetModuleCall;
  WORD NumberOfBlocksInModule;
} DSMCC_FILTER_OPTIONS;

typedef struct {
  BOOL fSpecifyEtmId;
  DWORD EtmId;
} ATSC_FILTER_OPTIONS;

// Which sections of a table a request wants (version 1 of the structure).
typedef struct {
  BYTE bVersionNumber;
  WORD wFilterSize;
  BOOL fUseRawFilteringBits;
  BYTE Filter[16];
  BYTE Mask[16];
  BOOL fSpecifyTableIdExtension;
  WORD TableIdExtension;
  BOOL fSpecifyVersion;
  BYTE Version;
  BOOL fSpecifySectionNumber;
  BYTE SectionNumber;
  BOOL fSpecifyCurrentNext;
  BOOL fNext;
  BOOL fSpecifyDsmccOptions;
  DSMCC_FILTER_OPTIONS Dsmcc;
  BOOL fSpecifyAtscOptions;
  ATSC_FILTER_OPTIONS Atsc;
} MPEG2_FILTER, *PMPEG2_FILTER;

// A section as it arrived: the table id, the two header bytes with the
// section length, then the rest of the section.
typedef struct {
  TID TableId;
  WORD Header;
  BYTE SectionData[1];
} SECTION, *PSECTION;

#pragma pack(pop)

#define MPEG2_FILTER_VERSION_1_SIZE 124

DECLARE_INTERFACE_IID_(ISectionList, IUnknown, "AFEC1EB5-2A64-46C6-BF4B-AE3CCB6AFDB0") {
  STDMETHOD(Initialize)
  (DWORD requestType, IUnknown * pMpeg2Data, PMPEG2_FILTER pFilter, DWORD timeout, HANDLE hDoneEvent) PURE;
  STDMETHOD(InitializeWithRawSections)(void* pmplSections) PURE;
  STDMETHOD(CancelPendingRequest)() PURE;
  STDMETHOD(GetNumberOfSections)(WORD * pCount) PURE;
  STDMETHOD(GetSectionData)(WORD sectionNumber, DWORD * pdwRawPacketLength, PSECTION * ppSection) PURE;
  STDMETHOD(GetProgramIdentifier)(PID * pPid) PURE;
  STDMETHOD(GetTableIdentifier)(TID * pTableId) PURE;

 protected:
  ~ISectionList() = default;
};

DECLARE_INTERFACE_IID_(IMpeg2Data, IUnknown, "9B396D40-F380-4E3C-A514-1A82BF6EBFE6") {
  STDMETHOD(GetSection)(PID pid, TID tid, PMPEG2_FILTER pFilter, DWORD dwTimeout, ISectionList * *ppSectionList) PURE;
  STDMETHOD(GetTable)(PID pid, TID tid, PMPEG2_FILTER pFilter, DWORD dwTimeout, ISectionList * *ppSectionList) PURE;
  STDMETHOD(GetStreamOfSections)
  (PID pid, TID tid, PMPEG2_FILTER pFilter, HANDLE hDataReadyEvent, IUnknown * *ppMpegStream) PURE;

 protected:
  ~IMpeg2Data() = default;
};
