/*
 * Writes a DSM file in three stages: header packets with properties, media types, resources and
 * chapters, then a packet for each sample kept, then the seek index. A packet's length stands
 * before its payload, so the writers work out the size first and must then write exactly that many
 * bytes. While samples are written, those with a time and a sync flag pass through
 * RecordSyncPoint, which fills the index list that WriteFooter stores. InitMuxing empties that
 * list and the list of pending points.
 */
#include "filters/internal/dsm/DSMMuxer.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "common/GraphHelpers.h"
#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/uuids.h"

namespace {

// The muxer's build, as its files name it.
constexpr const char kBuildTimestamp[] = __TIMESTAMP__;

// A key kept only when it is four bytes in the system code page.
bool FourByteKey(const CStringW& key, CStringA& out) {
  // Keys are stored without a terminator or a length, so a key of another size would shift
  // everything after it.
  out = CStringA(key);
  return out.GetLength() == 4;
}

struct Pair {
  CStringA key;
  CStringA value;  // UTF-8
};

// The pairs are gathered before anything is written because the packet header needs their total
// length. Properties whose key does not fit are left out.
std::vector<Pair> KeptProperties(IDSMPropertyBagImpl& bag) {
  std::vector<Pair> pairs;
  for (int i = 0; i < bag.GetSize(); ++i) {
    Pair p;
    if (!FourByteKey(bag.GetKeyAt(i), p.key)) continue;
    p.value = ConvertToUtf8(bag.GetValueAt(i));
    pairs.push_back(p);
  }
  return pairs;
}

UINT64 PairsLength(const std::vector<Pair>& pairs) {
  UINT64 len = 0;
  // Five is the 4 key bytes and the zero that ends the value: a 10-byte value takes 15 bytes.
  for (const Pair& p : pairs) len += 5 + static_cast<UINT64>(p.value.GetLength());
  return len;
}

void WritePairs(IBitStream* pBS, const std::vector<Pair>& pairs) {
  for (const Pair& p : pairs) {
    pBS->WriteBytes(p.key.GetString(), 4);
    // The extra byte is the string's terminating zero, by which the reader finds the end of the
    // value.
    pBS->WriteBytes(p.value.GetString(), p.value.GetLength() + 1);
  }
}

// In unsigned arithmetic, so that the most negative time (a sample without a
// time has one) has a magnitude too.
UINT64 Magnitude(REFERENCE_TIME t) {
  return t < 0 ? UINT64{0} - static_cast<UINT64>(t) : static_cast<UINT64>(t);
}

}  // namespace

CDSMMuxerFilter::CDSMMuxerFilter(LPUNKNOWN pUnk, HRESULT* phr, bool autoChapters, bool autoResources)
    : CBaseMuxerFilter(pUnk, phr, CLSID_DSMMuxer), m_fAutoChapters(autoChapters), m_fAutoRes(autoResources) {}

void CDSMMuxerFilter::InitMuxing() {
  // Points kept from an earlier run would bring that run's times and offsets into the new index.
  m_isps.clear();
  m_idxsps.clear();
}

// The 5-bit type and the 3-bit size share one byte. The size is stored less one, so 3 bits cover 1
// to 8 length bytes, and a length of 0 still takes one. A length of 300 needs 2 bytes: the size
// field holds 1 and 16 bits of length follow.
void CDSMMuxerFilter::WritePacketHeader(IBitStream* pBS, DsmPacketType type, UINT64 len) {
  int n = std::max(1, DsmByteCount(len));
  pBS->WriteBits(DSMSW, DSMSW_SIZE * 8);
  pBS->WriteBits(type, 5);
  pBS->WriteBits(static_cast<UINT64>(n - 1), 3);
  pBS->WriteBits(len, n * 8);
}

void CDSMMuxerFilter::WriteFileInfoPacket(IBitStream* pBS) {
  std::vector<Pair> pairs = KeptProperties(*this);
  // The added 1 is the version byte. This packet is written even without properties, since the
  // splitter refuses a file that does not begin with it.
  WritePacketHeader(pBS, DSMP_FILEINFO, 1 + PairsLength(pairs));
  pBS->WriteBits(DSMF_VERSION, 8);
  WritePairs(pBS, pairs);
}

void CDSMMuxerFilter::WriteStreamInfoPacket(IBitStream* pBS, CBaseMuxerInputPin* pPin) {
  std::vector<Pair> pairs = KeptProperties(*pPin);
  // A stream without usable properties gets no packet at all.
  if (pairs.empty()) return;
  WritePacketHeader(pBS, DSMP_STREAMINFO, 1 + PairsLength(pairs));
  pBS->WriteBits(static_cast<BYTE>(pPin->GetID()), 8);
  WritePairs(pBS, pairs);
}

// The muxer name and the date are set as properties of the filter first, so that the file
// information packet written next includes them.
void CDSMMuxerFilter::WriteHeader(IBitStream* pBS) {
  CStringW muxer;
  muxer.Format(L"DSM Muxer (%S)", kBuildTimestamp);
  SetPropertyText(L"MUXR", muxer);
  CStringW date;
  {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = {};
    // If the local time can't be had or formatted, the date stays empty.
    if (localtime_r(&now, &local) && std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local) > 0)
      date = CStringW(text);
  }
  SetPropertyText(L"DATE", date);
  WriteFileInfoPacket(pBS);

  for (CBaseMuxerInputPin* pin : RunPins()) {
    const CMediaType& mt = pin->CurrentMediaType();
    // The fixed part is 53 bytes: the id, three GUIDs of 16 bytes, and 4 bytes that hold two flags
    // and the 30-bit sample size.
    WritePacketHeader(pBS, DSMP_MEDIATYPE, static_cast<UINT64>(mt.cbFormat) + 53);
    pBS->WriteBits(static_cast<BYTE>(pin->GetID()), 8);
    pBS->WriteBytes(&mt.majortype, sizeof(GUID));
    pBS->WriteBytes(&mt.subtype, sizeof(GUID));
    pBS->WriteBits(mt.bFixedSizeSamples ? 1 : 0, 1);
    pBS->WriteBits(mt.bTemporalCompression ? 1 : 0, 1);
    pBS->WriteBits(mt.lSampleSize, 30);
    pBS->WriteBytes(&mt.formattype, sizeof(GUID));
    pBS->WriteBytes(mt.pbFormat, static_cast<int>(mt.cbFormat));
    WriteStreamInfoPacket(pBS, pin);
  }

  // Resources: ours, then those of every filter upstream of an input;
  // chapters: ours, or the first upstream filter's that has some.
  std::vector<CComPtr<IDSMResourceBag>> bags;
  bags.push_back(static_cast<IDSMResourceBag*>(this));
  // The filter's own chapters win. An upstream bag replaces them only while the current choice is
  // missing or empty; a filter without such a bag leaves the pointer null, hence the null test in
  // the loop.
  CComPtr<IDSMChapterBag> chapters = static_cast<IDSMChapterBag*>(this);
  for (CBaseMuxerInputPin* pin : RunPins()) {
    CComPtr<IPin> current;
    pin->ConnectedTo(&current);
    while (current) {
      IBaseFilter* filter = GetPinFilter(current);
      if (!filter) break;
      if (m_fAutoRes) {
        CComQIPtr<IDSMResourceBag> bag(filter);
        // Inputs can share upstream filters, so a bag already in the list is not added again; its
        // resources would be written twice.
        if (bag && std::none_of(bags.begin(), bags.end(), [&](const auto& b) { return b.p == bag.p; }))
          bags.push_back(bag);
      }
      if (m_fAutoChapters && (!chapters || chapters->GetChapterCount() == 0)) chapters = CComQIPtr<IDSMChapterBag>(filter);
      current = GetConnectedUpstreamPin(filter);
    }
  }

  for (auto& bag : bags) {
    for (DWORD i = 0, n = bag->GetResourceCount(); i < n; ++i) {
      CComBSTR name, desc, mime;
      BYTE* data = nullptr;
      DWORD len = 0;
      if (FAILED(bag->GetResource(i, &name, &desc, &mime, &data, &len, nullptr))) continue;
      CStringA utfName = ConvertToUtf8(name ? static_cast<LPCWSTR>(name) : L"");
      CStringA utfDesc = ConvertToUtf8(desc ? static_cast<LPCWSTR>(desc) : L"");
      CStringA utfMime = ConvertToUtf8(mime ? static_cast<LPCWSTR>(mime) : L"");
      // The 4 covers the flag byte and the terminating zeros of the three strings.
      WritePacketHeader(pBS, DSMP_RESOURCES,
                        static_cast<UINT64>(len) + 4 + utfName.GetLength() + utfDesc.GetLength() +
                            utfMime.GetLength());
      // These 2 bits tell the compression. Zero means stored as is, the one value
      // ReadResourcePacket accepts.
      pBS->WriteBits(0, 2);
      pBS->WriteBits(0, 6);
      pBS->WriteBytes(utfName.GetString(), utfName.GetLength() + 1);
      pBS->WriteBytes(utfDesc.GetString(), utfDesc.GetLength() + 1);
      pBS->WriteBytes(utfMime.GetString(), utfMime.GetLength() + 1);
      pBS->WriteBytes(data, static_cast<int>(len));
      // GetResource hands over a copy that has to be freed here.
      CoTaskMemFree(data);
    }
  }

  if (chapters) {
    chapters->SortChapters();
    struct Entry {
      REFERENCE_TIME delta;
      CStringA name;
    };
    std::vector<Entry> entries;
    REFERENCE_TIME previous = 0;
    for (DWORD i = 0, n = chapters->GetChapterCount(); i < n; ++i) {
      REFERENCE_TIME rt = 0;
      CComBSTR name;
      if (FAILED(chapters->GetChapter(i, &rt, &name))) continue;
      // Times are stored as steps from the chapter before: chapters at 10 s and 25 s become 10 s
      // and 15 s. A chapter that can't be read leaves the previous time alone, so the chain stays
      // right.
      entries.push_back({rt - previous, ConvertToUtf8(name ? static_cast<LPCWSTR>(name) : L"")});
      previous = rt;
    }
    if (!entries.empty()) {
      UINT64 len = 0;
      for (const Entry& e : entries)
        len += 2 + static_cast<UINT64>(DsmByteCount(Magnitude(e.delta))) + static_cast<UINT64>(e.name.GetLength());
      WritePacketHeader(pBS, DSMP_CHAPTERS, len);
      for (const Entry& e : entries) {
        int bytes = DsmByteCount(Magnitude(e.delta));
        pBS->WriteBits(e.delta < 0 ? 1 : 0, 1);
        pBS->WriteBits(static_cast<UINT64>(bytes), 3);
        pBS->WriteBits(0, 4);
        pBS->WriteBits(Magnitude(e.delta), bytes * 8);
        pBS->WriteBytes(e.name.GetString(), e.name.GetLength() + 1);
      }
    }
  }
}

void CDSMMuxerFilter::WritePacket(IBitStream* pBS, MuxInputPacket* pPacket) {
  if (pPacket->IsEndOfStream()) return;
  CBaseMuxerInputPin* pin = pPacket->sourcePin;

  // Text that is blank once 0xFF bytes and non-breaking spaces count as spaces is not written. The
  // replacements are made in a copy for this test; other text goes out unchanged.
  if (pin->CurrentMediaType().majortype == MEDIATYPE_Text) {
    std::string text(pPacket->payload.begin(), pPacket->payload.end());
    std::replace(text.begin(), text.end(), '\xFF', ' ');
    // The form with the semicolon comes first, or its semicolon would be left behind and count as
    // text.
    for (const char* nbsp : {"&nbsp;", "&nbsp"}) {
      for (size_t pos; (pos = text.find(nbsp)) != std::string::npos;) text.replace(pos, std::strlen(nbsp), " ");
    }
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return;
  }

  int timeBytes = 0, durationBytes = 0;
  // A minus sign with no time bytes marks a sample without a time. A real time of 0 also has no
  // time bytes but is written with a plus sign, so the two stay apart.
  bool negative = true;
  REFERENCE_TIME duration = 0;
  if (pPacket->IsTimeValid()) {
    negative = pPacket->startTime < 0;
    duration = std::max<REFERENCE_TIME>(pPacket->stopTime - pPacket->startTime, 0);
    timeBytes = DsmByteCount(Magnitude(pPacket->startTime));
    durationBytes = DsmByteCount(static_cast<UINT64>(duration));
    // The position is taken before the packet header goes out, so the index points at the sync
    // word.
    RecordSyncPoint(pPacket, pBS->GetPosition());
  }

  // The 2 stands for the id byte and the flag byte. A start of 10000000 and a duration of 400000
  // take 3 bytes each, so a payload of 1000 bytes gives a length of 1008.
  WritePacketHeader(pBS, DSMP_SAMPLE,
                    2 + static_cast<UINT64>(timeBytes + durationBytes) + pPacket->payload.size());
  pBS->WriteBits(static_cast<BYTE>(pin->GetID()), 8);
  pBS->WriteBits(pPacket->IsSyncPoint() ? 1 : 0, 1);
  pBS->WriteBits(negative ? 1 : 0, 1);
  pBS->WriteBits(static_cast<UINT64>(timeBytes), 3);
  pBS->WriteBits(static_cast<UINT64>(durationBytes), 3);
  pBS->WriteBits(Magnitude(pPacket->startTime), timeBytes * 8);
  pBS->WriteBits(static_cast<UINT64>(duration), durationBytes * 8);
  pBS->WriteBytes(pPacket->payload.data(), static_cast<int>(pPacket->payload.size()));
}

// Keeps the sync points still needed to play from the current time, oldest first. An index entry
// pairs the newest pending time with the offset of the oldest. With video keys at 0 and 5 s and
// audio at 0, 5.1 and 5.2 s, the last audio sample adds an entry for 5.1 s that points at the
// video key of 5 s.
void CDSMMuxerFilter::RecordSyncPoint(const MuxInputPacket* pPacket, UINT64 fp) {
  if (!pPacket->IsTimeValid() || !pPacket->IsSyncPoint()) return;
  const CMediaType& mt = pPacket->sourcePin->CurrentMediaType();
  bool sparse = mt.majortype == kMediaTypeSubtitle || mt.majortype == MEDIATYPE_Text;
  // Subtitles and text stay pending until their stop time; other streams have no end, so their
  // next sync point replaces the last.
  PendingSyncPoint sp{static_cast<BYTE>(pPacket->sourcePin->GetID()), pPacket->startTime,
                      sparse ? pPacket->stopTime : LLONG_MAX, fp};

  const PendingSyncPoint& head = m_isps.empty() ? sp : m_isps.front();
  const PendingSyncPoint& tail = m_isps.empty() ? sp : m_isps.back();
  REFERENCE_TIME last = m_idxsps.empty() ? LLONG_MIN : m_idxsps.back().rtFirst;
  // Entries are kept more than 0.1 s apart, measured at the oldest pending point. This must come
  // before the removal below, which can delete the points that head and tail refer to.
  if (last + 1000000 < head.start) m_idxsps.push_back({head.id, tail.start, head.start, head.fp});

  m_isps.remove_if([&](const PendingSyncPoint& q) {
    return (q.id == sp.id && q.stop <= sp.stop) || q.stop <= sp.start;
  });
  m_isps.push_back(sp);
}

void CDSMMuxerFilter::WriteFooter(IBitStream* pBS) {
  UINT64 len = 0;
  REFERENCE_TIME lastTime = 0;
  UINT64 lastPos = 0;
  for (const IndexEntry& e : m_idxsps) {
    // An entry takes one flag byte and the bytes of its two steps: a time step of 51000000 needs 4
    // and an offset step of 900 needs 2, in all 7.
    len += 1 + static_cast<UINT64>(DsmByteCount(Magnitude(e.rt - lastTime))) +
           static_cast<UINT64>(DsmByteCount(e.fp - lastPos));
    lastTime = e.rt;
    lastPos = e.fp;
  }
  WritePacketHeader(pBS, DSMP_SYNCPOINTS, len);
  lastTime = 0;
  lastPos = 0;
  for (const IndexEntry& e : m_idxsps) {
    REFERENCE_TIME dt = e.rt - lastTime;
    // Offset steps carry no sign, as the pending list keeps writing order and its oldest offset
    // does not move back.
    UINT64 dp = e.fp - lastPos;
    int a = DsmByteCount(Magnitude(dt)), b = DsmByteCount(dp);
    pBS->WriteBits(dt < 0 ? 1 : 0, 1);
    pBS->WriteBits(static_cast<UINT64>(a), 3);
    pBS->WriteBits(static_cast<UINT64>(b), 3);
    pBS->WriteBits(0, 1);
    pBS->WriteBits(Magnitude(dt), a * 8);
    pBS->WriteBits(dp, b * 8);
    lastTime = e.rt;
    lastPos = e.fp;
  }
}
