/*
 * Reads DSM packets, collects what the headers tell and turns a time into a file offset. The
 * constructor parses up to the first timed sample and, if the file allows random access, scans
 * back from its end for the duration and late packets. The methods share one read position:
 * FindNextPacket leaves it at the payload, a reader consumes some of that, and the caller seeks to
 * the end it noted beforehand. Seeking uses the stored index, or searches the samples when there
 * is none to use.
 */
#include "filters/internal/dsm/DSMSplitterFile.h"

#include <algorithm>
#include <cstring>

#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "platform/dshow/uuids.h"

namespace {

// The parser adds chapters to a bag's own list, one order number per packet;
// the list is reached through a member pointer of the bag's class.
struct ChapterListAccess : IDSMChapterBagImpl {
  // Naming the member through the derived struct satisfies the access rule for protected members,
  // while the pointer's type still belongs to the base class and so works on a bag that is not of
  // this struct.
  static std::vector<DSMChapterEntry>& Entries(IDSMChapterBagImpl& bag) {
    return bag.*(&ChapterListAccess::m_chapters);
  }
  static bool& Sorted(IDSMChapterBagImpl& bag) { return bag.*(&ChapterListAccess::m_fSorted); }
};

REFERENCE_TIME SignedStep(bool negative, UINT64 magnitude) {
  auto value = static_cast<REFERENCE_TIME>(magnitude);
  return negative ? -value : value;
}

}  // namespace

CDSMSplitterFile::CDSMSplitterFile(IAsyncReader* pReader, HRESULT& hr, IDSMResourceBagImpl& res,
                                   IDSMChapterBagImpl& chap)
    : CBaseSplitterFile(pReader, hr) {
  if (SUCCEEDED(hr)) hr = ParseHeaders(res, chap);
}

HRESULT CDSMSplitterFile::ReadBytes(BYTE* pData, LONGLONG len) {
  HRESULT hr = CBaseSplitterFile::ReadBytes(pData, len);
  if (FAILED(hr)) {
    // RunDemux compares this count before and after a search to tell a failing source from a
    // stretch without packets.
    ++m_readErrors;
    m_lastReadError = hr;
  }
  return hr;
}

HRESULT CDSMSplitterFile::ParseHeaders(IDSMResourceBagImpl& res, IDSMChapterBagImpl& chap) {
  SeekTo(0);
  // The file has to begin with a file information packet. The position then goes back to 0 so that
  // the loop below reads that packet in full.
  if (ReadBits(32) != DSMSW || ReadBits(5) != DSMP_FILEINFO) return E_FAIL;
  SeekTo(0);

  m_mts.clear();
  m_fim.clear();
  m_sim.clear();
  // The bags belong to the caller and may still hold entries of a file opened before.
  res.RemoveAllResources(0);
  chap.RemoveAllChapters();
  m_rtFirst = m_rtDuration = 0;

  LONGLONG syncpos = 0;
  DsmPacketType type{};
  UINT64 len = 0;
  bool sawPacket = false;
  DsmPacketType lastType = DSMP_FILEINFO;
  bool endedOnTimedSample = false;
  // With a budget of 0 the sync word must stand right here: header packets have to follow one
  // another without a gap.
  while (FindNextPacket(0, syncpos, type, len)) {
    sawPacket = true;
    lastType = type;
    // A header packet is read no further than the file goes: the readers
    // below would otherwise go on over nothing for as long as a length
    // claims. An information packet needs its first byte.
    if (type != DSMP_SAMPLE) len = std::min<UINT64>(len, static_cast<UINT64>(Remaining()));
    LONGLONG next = Position() + static_cast<LONGLONG>(len);
    if ((type == DSMP_FILEINFO || type == DSMP_STREAMINFO) && len < 1) {
      SeekTo(next);
      continue;
    }
    if (type == DSMP_FILEINFO) {
      // A file of a newer format version is refused.
      if (ReadBits(8) > DSMF_VERSION) return E_FAIL;
      ReadPropertyPairs(len - 1, m_fim);
    } else if (type == DSMP_STREAMINFO) {
      BYTE id = static_cast<BYTE>(ReadBits(8));
      ReadPropertyPairs(len - 1, m_sim[id]);
    } else if (type == DSMP_MEDIATYPE) {
      BYTE id = 0;
      CMediaType mt;
      // A later packet for the same id replaces the earlier type; an incomplete one is dropped.
      if (ReadMediaTypePacket(len, id, mt)) m_mts[id] = mt;
    } else if (type == DSMP_CHAPTERS) {
      ReadChaptersPacket(len, chap);
    } else if (type == DSMP_RESOURCES) {
      ReadResourcePacket(len, res);
    } else if (type == DSMP_SYNCPOINTS) {
      ReadSyncPoints(len, m_sps);
    } else if (type == DSMP_SAMPLE) {
      Packet p;
      // The first sample with a time sets the file's start and ends the header part. Samples
      // without a time are passed over.
      if (ReadSamplePacket(len, &p, false) && p.start != InvalidTime) {
        m_rtFirst = p.start;
        endedOnTimedSample = true;
        break;
      }
    }
    SeekTo(next);
  }
  // Without a timed sample the file is accepted only if the last packet found was a sample.
  if (!endedOnTimedSample && (!sawPacket || lastType != DSMP_SAMPLE)) return E_FAIL;

  if (m_fRandomAccess) {
    // The count of 64 KiB windows is rounded to the nearest: 200000 bytes give 3, and the first
    // begins at 134464.
    LONGLONG windows = (Length() + 32768) / 65536;
    for (LONGLONG i = 1; i <= windows; ++i) {
      LONGLONG windowStart = std::max<LONGLONG>(0, Length() - i * 65536);
      SeekTo(windowStart);
      while (FindNextPacket(DSM_SYNC_BUDGET, syncpos, type, len) && Position() < windowStart + 65536) {
        LONGLONG next = Position() + static_cast<LONGLONG>(len);
        if (type == DSMP_SAMPLE) {
          Packet p;
          if (ReadSamplePacket(len, &p, false) && p.start != InvalidTime) {
            m_rtDuration = std::max(m_rtDuration, p.stop - m_rtFirst);
            // This makes the current window the last one, but it is still read to its end, so
            // later samples can raise the duration and an index behind them is found.
            i = windows;
          }
        } else if (type == DSMP_SYNCPOINTS) {
          ReadSyncPoints(len, m_sps);
        } else if (type == DSMP_RESOURCES) {
          ReadResourcePacket(len, res);
        } else if (type == DSMP_CHAPTERS) {
          ReadChaptersPacket(len, chap);
        }
        SeekTo(next);
      }
    }
  }

  // A negative start is not used as an offset. With a first time of -500 and a last end of 2000,
  // the duration goes from 2500 to 2000 and time 0 stays time 0.
  if (m_rtFirst < 0) {
    m_rtDuration += m_rtFirst;
    m_rtFirst = 0;
  }
  return m_mts.empty() ? E_FAIL : S_OK;
}

// Slides over the bytes one at a time until the last four are the sync word. The budget is the
// number of bytes that may be skipped before it. On failure the position stays after the bytes
// read, so a repeated call continues the search, and the outputs are not to be used.
bool CDSMSplitterFile::FindNextPacket(LONGLONG budget, LONGLONG& syncpos, DsmPacketType& type, UINT64& len) {
  AlignToByte();
  budget += DSMSW_SIZE;
  for (UINT32 last4 = 0; last4 != DSMSW; last4 = (last4 << 8) | static_cast<UINT32>(ReadBits(8))) {
    if (budget-- <= 0 || Remaining() < 3) return false;
  }
  // The offset of the sync word is what seeking needs; the read position itself ends up at the
  // payload.
  syncpos = Position() - DSMSW_SIZE;
  type = static_cast<DsmPacketType>(ReadBits(5));
  int lenBytes = static_cast<int>(ReadBits(3)) + 1;
  len = ReadBits(lenBytes * 8);
  // A length that reaches past the end of the file does not count as a packet.
  return len <= static_cast<UINT64>(Remaining());
}

bool CDSMSplitterFile::ReadMediaTypePacket(UINT64 len, BYTE& id, CMediaType& mt) {
  // The id, three GUIDs and the 4 bytes of flags and sample size make 53. What is left is the
  // format block: a length of 93 gives 40 bytes.
  if (len < 53) return false;
  id = static_cast<BYTE>(ReadBits(8));
  if (ReadBytes(reinterpret_cast<BYTE*>(&mt.majortype), sizeof(GUID)) != S_OK) return false;
  if (ReadBytes(reinterpret_cast<BYTE*>(&mt.subtype), sizeof(GUID)) != S_OK) return false;
  mt.bFixedSizeSamples = static_cast<BOOL>(ReadBits(1));
  mt.bTemporalCompression = static_cast<BOOL>(ReadBits(1));
  mt.lSampleSize = static_cast<ULONG>(ReadBits(30));
  if (ReadBytes(reinterpret_cast<BYTE*>(&mt.formattype), sizeof(GUID)) != S_OK) return false;
  if (len > 53) {
    auto size = static_cast<ULONG>(len - 53);
    BYTE* format = mt.AllocFormatBuffer(size);
    if (!format || ReadBytes(format, size) != S_OK) return false;
  } else {
    mt.ResetFormatBuffer();
  }
  return true;
}

// Without withData just the stream id, flags and times are read, which is enough for the scans;
// the payload is left for the caller to skip.
bool CDSMSplitterFile::ReadSamplePacket(UINT64 len, Packet* p, bool withData) {
  if (len < 2) return false;
  p->track = static_cast<DWORD>(ReadBits(8));
  p->syncPoint = static_cast<BOOL>(ReadBits(1));
  bool sign = ReadBits(1) != 0;
  int timeBytes = static_cast<int>(ReadBits(3));
  int durationBytes = static_cast<int>(ReadBits(3));
  // The time fields must fit into the packet, or the payload size worked out below would wrap
  // around.
  if (len < static_cast<UINT64>(2 + timeBytes + durationBytes)) return false;
  // A minus sign without time bytes is the mark for no time. The stop is set one unit later so
  // that it still follows the start.
  if (sign && timeBytes == 0) {
    p->start = InvalidTime;
    p->stop = InvalidTime + 1;
  } else {
    p->start = SignedStep(sign, ReadBits(timeBytes * 8));
    p->stop = p->start + static_cast<REFERENCE_TIME>(ReadBits(durationBytes * 8));
  }
  if (withData) {
    // A length of 1008 with 3 time bytes and 3 duration bytes leaves a payload of 1000.
    UINT64 size = len - 2 - static_cast<UINT64>(timeBytes + durationBytes);
    p->payload.resize(static_cast<size_t>(size));
    if (size && ReadBytes(p->payload.data(), static_cast<LONGLONG>(size)) != S_OK) return false;
  }
  return true;
}

// Ends at a zero byte or at the limit, whichever comes first. The zero is included in consumed, so
// "abc" with its terminator counts 4.
CStringW CDSMSplitterFile::ReadDsmString(UINT64 maxLength, UINT64& consumed) {
  CStringA text;
  consumed = 0;
  while (consumed < maxLength) {
    char c = static_cast<char>(ReadBits(8));
    ++consumed;
    if (c == 0) break;
    text += c;
  }
  return ConvertFromUtf8(text);
}

bool CDSMSplitterFile::ReadPropertyPairs(UINT64 len, std::map<CStringA, CStringW>& pairs) {
  // A pair needs at least 5 bytes, the key and an empty value's zero. One to four bytes left over
  // make the result false, but the pairs read so far stay.
  while (len >= 5) {
    char key[5] = {};
    ReadBytes(reinterpret_cast<BYTE*>(key), 4);
    len -= 4;
    UINT64 consumed = 0;
    CStringW value = ReadDsmString(len, consumed);
    len -= consumed;
    pairs[CStringA(key)] = value;
  }
  return len == 0;
}

// Rebuilds times and offsets as running sums of the stored steps. The old index is dropped first,
// so the packet read last decides. On a broken entry the index ends up empty and seeking falls
// back to searching the samples.
bool CDSMSplitterFile::ReadSyncPoints(UINT64 len, std::vector<DsmSyncPoint>& index) {
  index.clear();
  REFERENCE_TIME rt = 0;
  LONGLONG fp = 0;
  while (len > 0) {
    bool negative = ReadBits(1) != 0;
    int timeBytes = static_cast<int>(ReadBits(3));
    int posBytes = static_cast<int>(ReadBits(3));
    ReadBits(1);
    // The flag byte is taken off first, so len is compared with what the entry's two numbers still
    // need.
    --len;
    if (len < static_cast<UINT64>(timeBytes + posBytes) || Remaining() < timeBytes + posBytes) {
      index.clear();
      return false;
    }
    rt += SignedStep(negative, ReadBits(timeBytes * 8));
    fp += static_cast<LONGLONG>(ReadBits(posBytes * 8));
    len -= static_cast<UINT64>(timeBytes + posBytes);
    index.push_back({rt, fp});
  }
  return true;
}

bool CDSMSplitterFile::ReadResourcePacket(UINT64 len, IDSMResourceBagImpl& res) {
  if (len < 1) return false;
  int compression = static_cast<int>(ReadBits(2));
  ReadBits(6);
  --len;
  UINT64 consumed = 0;
  // The strings come one after another, each limited to what the one before left over; the rest of
  // the packet is the data.
  CStringW name = ReadDsmString(len, consumed);
  len -= consumed;
  CStringW desc = ReadDsmString(len, consumed);
  len -= consumed;
  CStringW mime = ReadDsmString(len, consumed);
  len -= consumed;
  // Compressed data is not taken over.
  if (compression != 0) return false;
  std::vector<BYTE> data(static_cast<size_t>(len));
  if (len && ReadBytes(data.data(), static_cast<LONGLONG>(len)) != S_OK) return false;
  res.AppendResource(name, desc, mime, data.data(), static_cast<DWORD>(data.size()), 0);
  return true;
}

bool CDSMSplitterFile::ReadChaptersPacket(UINT64 len, IDSMChapterBagImpl& chap) {
  std::vector<DSMChapterEntry>& entries = ChapterListAccess::Entries(chap);
  // Read once from a default-made entry, so all chapters of this packet get the same number.
  const int order = DSMChapterEntry().order;
  REFERENCE_TIME rt = 0;
  // The list is changed behind the bag's back, so its sorted mark is cleared before chapters are
  // added. If a broken entry ends the loop early, the chapters already added stay and the list
  // remains marked unsorted.
  ChapterListAccess::Sorted(chap) = false;
  while (len > 0) {
    bool negative = ReadBits(1) != 0;
    int timeBytes = static_cast<int>(ReadBits(3));
    ReadBits(4);
    --len;
    if (len < static_cast<UINT64>(timeBytes)) return false;
    rt += SignedStep(negative, ReadBits(timeBytes * 8));
    len -= static_cast<UINT64>(timeBytes);
    UINT64 consumed = 0;
    DSMChapterEntry entry(rt, ReadDsmString(len, consumed));
    entry.order = order;
    len -= consumed;
    entries.push_back(entry);
  }
  chap.SortChapters();
  return true;
}

// Takes a time relative to the first sample and returns an offset to start reading from. It moves
// the read position.
LONGLONG CDSMSplitterFile::LocateSeekPosition(REFERENCE_TIME t) {
  if (m_sps.size() > 1) {
    // Index times are those of the file, so the first sample's time is added back.
    REFERENCE_TIME target = t + m_rtFirst;
    if (target < m_sps.front().rt) return 0;
    if (target >= m_sps.back().rt) return m_sps.back().fp;
    size_t lo = 0, hi = m_sps.size() - 1;
    while (lo < hi) {
      // Finds the last entry at or before the target. Rounding the middle up lets lo move even
      // when two entries are left. With times 0, 10, 20 and 30 and a target of 25, lo becomes 2,
      // then hi becomes 2, and the third entry is used.
      size_t mid = (lo + hi + 1) / 2;
      if (m_sps[mid].rt <= target)
        lo = mid;
      else
        hi = mid - 1;
    }
    return m_sps[lo].fp;
  }

  if (m_rtDuration <= 0 || t <= m_rtFirst) return 0;

  LONGLONG syncpos = 0;
  DsmPacketType type{};
  UINT64 len = 0;
  LONGLONG low = 0, high = Length();
  // Halves the range by looking at the first timed sample after its middle. Ten rounds bring 1 GiB
  // down to roughly 1 MiB, which the scan below can read through.
  for (int round = 0; round < 10 && high - low >= 1048576; ++round) {
    SeekTo((low + high) / 2);
    while (Position() < high && Remaining() >= 3) {
      LONGLONG before = Position();
      if (!FindNextPacket(DSM_SYNC_BUDGET, syncpos, type, len)) {
        if (Position() == before) break;  // the source does not read here
        continue;
      }
      LONGLONG next = Position() + static_cast<LONGLONG>(len);
      if (type == DSMP_SAMPLE) {
        Packet p;
        if (ReadSamplePacket(len, &p, false) && p.start != InvalidTime) {
          if (p.start - m_rtFirst < t)
            low = syncpos;
          else
            high = std::max(syncpos - 65536, low);
          break;
        }
      }
      SeekTo(next);
    }
  }

  SeekTo(low);
  // Reads forward from low to the first sample at or after the time, whose offset becomes high. If
  // there is none, high keeps its value.
  while (Remaining() >= 3) {
    LONGLONG before = Position();
    if (!FindNextPacket(DSM_SYNC_BUDGET, syncpos, type, len)) {
      if (Position() == before) break;
      continue;
    }
    LONGLONG next = Position() + static_cast<LONGLONG>(len);
    if (type == DSMP_SAMPLE) {
      Packet p;
      if (ReadSamplePacket(len, &p, false) && p.start != InvalidTime && p.start - m_rtFirst >= t) {
        high = syncpos;
        break;
      }
    }
    SeekTo(next);
  }

  std::map<BYTE, bool> uncovered;
  for (const auto& [id, mt] : m_mts) {
    // Text and subtitle streams may have no sample for a long time, so they don't hold the start
    // back.
    if (mt.majortype != MEDIATYPE_Text && mt.majortype != kMediaTypeSubtitle) uncovered[id] = true;
  }
  LONGLONG result = high;
  // Walks back from the target in windows of 64 KiB until the other streams have a sync sample.
  // From a high of 200000 the windows begin at 134464 and then 68928. If the file's start comes
  // first, the lowest offset found so far is returned.
  while (result > 0 && high > 0 && !uncovered.empty()) {
    LONGLONG windowStart = high <= 65536 ? 0 : high - 65536;
    SeekTo(windowStart);
    while (FindNextPacket(DSM_SYNC_BUDGET, syncpos, type, len) && Position() < high) {
      LONGLONG next = Position() + static_cast<LONGLONG>(len);
      if (type == DSMP_SAMPLE) {
        Packet p;
        if (ReadSamplePacket(len, &p, false) && p.start != InvalidTime && p.syncPoint &&
            uncovered.count(static_cast<BYTE>(p.track))) {
          // A stream counts once, with the earliest sync sample of the window in which it is first
          // met. The lowest of these offsets lets decoding start for the streams covered.
          uncovered.erase(static_cast<BYTE>(p.track));
          result = std::min(result, syncpos);
        }
      }
      SeekTo(next);
    }
    high = windowStart;
  }
  return result;
}
