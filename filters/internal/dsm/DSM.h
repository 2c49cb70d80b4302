// The DSM container: a plain sequence of packets, each starting with the sync
// word "DSMS", a 5-bit type, a 3-bit length size and the payload length.
// Bit fields run most significant bit first and multi-byte numbers are
// big-endian; GUIDs are stored in their Windows memory layout.
#pragma once

#include "platform/base/types.h"
#include "platform/dshow/reftime.h"

enum DsmPacketType : BYTE {
  DSMP_FILEINFO = 0,
  DSMP_STREAMINFO = 1,
  DSMP_MEDIATYPE = 2,
  DSMP_CHAPTERS = 3,
  DSMP_SAMPLE = 4,
  DSMP_SYNCPOINTS = 5,
  DSMP_RESOURCES = 6,
};

inline constexpr UINT32 DSMSW = 0x44534D53;  // "DSMS"
inline constexpr int DSMSW_SIZE = 4;
inline constexpr BYTE DSMF_VERSION = 1;
// Scan budget of the sync-word search during playback, seeking and the scan
// of the file's end.
inline constexpr LONGLONG DSM_SYNC_BUDGET = 65536;

// One entry of the seek index: a time and the file offset of the sample
// packet from which demultiplexing can start for it.
struct DsmSyncPoint {
  REFERENCE_TIME rt = 0;
  LONGLONG fp = 0;
};

// The fewest bytes that hold a value (0 for 0).
inline int DsmByteCount(UINT64 value) {
  int n = 0;
  while (value) {
    ++n;
    value >>= 8;
  }
  return n;
}
