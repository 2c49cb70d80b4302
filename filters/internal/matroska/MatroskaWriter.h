// The small object model with which the Matroska muxer describes and writes
// its elements: every element knows its EBML ID, its size and how to write
// itself to an IStream. An element whose value is empty or not set costs
// nothing; a master element's payload is the sum of its children's.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/text/atlstr.h"

namespace MatroskaWriter {

using QWORD = UINT64;

// Base of the elements. GetSize and Write have to be overridden as a pair: WriteHeader takes the
// payload size before any payload is written, so the length in the file is right only if Write
// then emits exactly that many bytes.
class CID {
 public:
  explicit CID(DWORD id) : m_id(id) {}
  virtual ~CID() = default;
  // The payload size; with the header, ID + length field + payload.
  virtual QWORD GetSize(bool withHeader = true);
  virtual HRESULT Write(IStream* pStream);

  // The ID with its EBML length marker kept, so the number also tells its width: 0xEC takes one
  // byte, 0x4286 two, 0x2AD7B1 three and 0x18538067 four.
  DWORD m_id;

 protected:
  int IdWidth() const;
  // Needs the payload size because the length field is itself of variable width.
  QWORD HeaderSize(QWORD payload) const;
  HRESULT WriteId(IStream* pStream) const;
  HRESULT WriteHeader(IStream* pStream, QWORD payload) const;
};

// The EBML variable-length size.
class CLength : public CID {
 public:
  // A bare length field has no ID of its own, hence the 0 for the base.
  explicit CLength(QWORD len = 0) : CID(0), m_len(len) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  // Writes the value in exactly `width` bytes (1 to 8).
  HRESULT WriteWidth(IStream* pStream, int width) const;
  static int Width(QWORD len);

  QWORD m_len;
};

// A number with a flag that tells "not set" from "set to zero". The constructor and the assignment
// treat zero differently.
template <class T>
class CSimpleVar : public CID {
 public:
  // A nonzero default counts as set, as with TimeCodeScale's 1000000; a default of 0 leaves the
  // element unset.
  explicit CSimpleVar(DWORD id, T value = 0) : CID(id), m_val(value), m_fSet(value != 0) {}
  // Marks the element as set even for 0, so a zero that carries meaning, such as the TimeCode of a
  // cluster at the start, is not mistaken for an absent value.
  CSimpleVar& operator=(T value) {
    m_val = value;
    m_fSet = true;
    return *this;
  }
  bool IsSet() const { return m_fSet; }
  T Value() const { return m_val; }
  // Clears only the flag. Value() still returns the old number, so ask IsSet() first.
  void Unset() { m_fSet = false; }

 protected:
  T m_val;
  bool m_fSet;
};

// The base's operator= has to be brought in by name here and in the two classes below. The
// implicit copy assignment would otherwise hide it, and assigning a plain number would not compile
// because the constructors are explicit.
class CUInt : public CSimpleVar<UINT64> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
};

class CInt : public CSimpleVar<INT64> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
};

class CFloat : public CSimpleVar<float> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
};

// The text goes out without a terminating zero: "matroska" as DocType has a payload of 8 bytes.
class CANSI : public CID {
 public:
  explicit CANSI(DWORD id) : CID(id) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  std::string m_text;
};

// Held as a wide string while Matroska stores these elements in UTF-8, so the payload size is not
// the character count: an accented e is one wchar_t but two bytes.
class CUTF8 : public CID {
 public:
  explicit CUTF8(DWORD id) : CID(id) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  CStringW m_text;
};

class CBinary : public CID {
 public:
  explicit CBinary(DWORD id) : CID(id) {}
  // An 8-bit string is copied with its terminating zero byte.
  CBinary& operator=(const char* text);
  // Takes the bytes as they are and adds no zero, unlike the overload for 8-bit strings.
  CBinary& operator=(const std::vector<BYTE>& data) {
    m_data = data;
    return *this;
  }
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  std::vector<BYTE> m_data;
};

// A master element: its children, written in a fixed order.
class CMaster : public CID {
 public:
  using CID::CID;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;

 protected:
  // The pointers refer to members of the object itself, in file order, and own nothing. They are
  // good only while the object lives at the same address.
  virtual std::vector<CID*> Children() = 0;
};

// Owns a run of elements of one type. It is no CID and has no header of its own, so it cannot be
// returned from Children(); a class that holds one overrides GetSize and Write to include it. The
// unique_ptr items also make it non-copyable.
template <class T>
class CNode : public std::list<std::unique_ptr<T>> {
 public:
  QWORD GetSize() {
    QWORD size = 0;
    // Counts the items with their headers, since the sum becomes part of the parent's payload. An
    // empty list gives 0.
    for (auto& item : *this) size += item->GetSize(true);
    return size;
  }
  HRESULT Write(IStream* pStream) {
    for (auto& item : *this) {
      HRESULT hr = item->Write(pStream);
      // Stops at the first failure; items before it are already in the stream.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
};

class EBML : public CMaster {
 public:
  EBML();
  CUInt EBMLVersion{0x4286}, EBMLReadVersion{0x42F7}, EBMLMaxIDLength{0x42F2}, EBMLMaxSizeLength{0x42F3};
  CANSI DocType{0x4282};
  CUInt DocTypeVersion{0x4287}, DocTypeReadVersion{0x4285};

 protected:
  std::vector<CID*> Children() override;
};

class Info : public CMaster {
 public:
  Info();
  CBinary SegmentUID{0x73A4}, PrevUID{0x3CB923}, NextUID{0x3EB923};
  CUTF8 SegmentFilename{0x7384}, PrevFilename{0x3C83AB}, NextFilename{0x3E83BB};
  // Nanoseconds per time code unit; 1000000 makes one unit a millisecond.
  CUInt TimeCodeScale{0x2AD7B1, 1000000};
  // Counted in TimeCodeScale units, so with the default scale 7100 means 7.1 seconds.
  CFloat Duration{0x4489};
  CInt DateUTC{0x4461};
  CUTF8 Title{0x7BA9}, MuxingApp{0x4D80}, WritingApp{0x5741};

 protected:
  std::vector<CID*> Children() override;
};

// A CID rather than a CMaster because it holds no children. Its header is a 4-byte ID and an
// 8-byte length, so after a 24-byte EBML header its payload starts at 36, the base for the
// positions in the seek index.
class Segment : public CID {
 public:
  Segment() : CID(0x18538067) {}
  QWORD GetSize(bool withHeader = true) override;
  // The ID and the unknown size; the content follows element by element.
  HRESULT Write(IStream* pStream) override;
};

class Video : public CMaster {
 public:
  Video() : CMaster(0xE0) {}
  CUInt FlagInterlaced{0x9A}, StereoMode{0x53B8}, PixelWidth{0xB0}, PixelHeight{0xBA}, DisplayWidth{0x54B0},
      DisplayHeight{0x54BA}, DisplayUnit{0x54B2}, AspectRatioType{0x54B3}, ColourSpace{0x2EB524};
  CFloat GammaValue{0x2FB523}, FramePerSec{0x2383E3};

 protected:
  std::vector<CID*> Children() override;
};

class Audio : public CMaster {
 public:
  Audio() : CMaster(0xE1) {}
  CFloat SamplingFrequency{0xB5}, OutputSamplingFrequency{0x78B5};
  CUInt Channels{0x9F};
  CBinary ChannelPositions{0x7D7B};
  CUInt BitDepth{0x6264};

 protected:
  std::vector<CID*> Children() override;
};

class TrackEntry : public CMaster {
 public:
  enum { DescVideo = 1, DescAudio = 2 };
  TrackEntry() : CMaster(0xAE) {}
  TrackEntry(const TrackEntry& other);

  CUInt TrackNumber{0xD7}, TrackUID{0x73C5}, TrackType{0x83}, FlagEnabled{0xB9}, FlagDefault{0x88},
      FlagLacing{0x9C}, MinCache{0x6DE7}, MaxCache{0x6DF8};
  CUTF8 Name{0x536E};
  CANSI Language{0x22B59C};
  // A CBinary, not a CANSI, so the terminating zero belongs to the payload: "V_MS/VFW/FOURCC"
  // takes 16 bytes for its 15 characters.
  CBinary CodecID{0x86};
  CBinary CodecPrivate{0x63A2};
  CUTF8 CodecName{0x258688}, CodecSettings{0x3A9697};
  CANSI CodecInfoURL{0x3B4040}, CodecDownloadURL{0x26B240};
  // DefaultDuration is in nanoseconds: a frame time of 400000 units of 100 ns becomes 40000000.
  CUInt CodecDecodeAll{0xAA}, TrackOverlay{0x6FAB}, DefaultDuration{0x23E383};
  // Tells whether v or a describes the track; the initial 0 names neither.
  int DescType = 0;
  Video v;
  Audio a;

 protected:
  std::vector<CID*> Children() override;
};

class Track : public CMaster {
 public:
  Track() : CMaster(0x1654AE6B) {}
  CNode<TrackEntry> TrackEntries;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;

 protected:
  // CMaster demands this method, but the entries sit in a CNode, which GetSize and Write have to
  // handle themselves.
  std::vector<CID*> Children() override { return {}; }
};

class CBlock : public CID {
 public:
  CBlock() : CID(0xA1) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;

  // Matroska codes the track number in a block like an EBML length, so track 1 is the single byte
  // 0x81.
  CLength TrackNumber;
  // Wider than the file's field: a block stores its time as a signed 16-bit offset from its
  // cluster, -32768 to 32767 units, and has no field for a stop time.
  INT64 TimeCode = 0, TimeCodeStop = 0;
  CNode<CBinary> BlockData;
};

class BlockGroup : public CMaster {
 public:
  BlockGroup() : CMaster(0xA0) {}
  CUInt BlockDuration{0x9B}, ReferencePriority{0xFA};
  // The presence of ReferenceBlock marks a block that depends on another one; a key frame must
  // leave it unset, because an assigned 0 counts as set.
  CInt ReferenceBlock{0xFB}, ReferenceVirtual{0xFD};
  CBinary CodecState{0xA4};
  CBlock Block;

 protected:
  std::vector<CID*> Children() override;
};

class Cluster : public CMaster {
 public:
  Cluster() : CMaster(0x1F43B675) {}
  CUInt TimeCode{0xE7}, Position{0xA7}, PrevSize{0xAB};
  // Blocks are kept apart from the fields in Children(), so the size and the output of a cluster
  // have to combine both.
  CNode<BlockGroup> BlockGroups;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;

 protected:
  std::vector<CID*> Children() override;
};

class CueTrackPosition : public CMaster {
 public:
  CueTrackPosition() : CMaster(0xB7) {}
  // CueClusterPosition counts from the start of the Segment's payload. CueBlockNumber stays unset
  // for a cluster's first block, which is what its absence means in Matroska.
  CUInt CueTrack{0xF7}, CueClusterPosition{0xF1}, CueBlockNumber{0x5387}, CueCodecState{0xEA};

 protected:
  std::vector<CID*> Children() override;
};

class CuePoint : public CMaster {
 public:
  CuePoint() : CMaster(0xBB) {}
  CUInt CueTime{0xB3};
  CNode<CueTrackPosition> CueTrackPositions;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;

 protected:
  std::vector<CID*> Children() override;
};

class Cue : public CMaster {
 public:
  Cue() : CMaster(0x1C53BB6B) {}
  CNode<CuePoint> CuePoints;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;

 protected:
  std::vector<CID*> Children() override { return {}; }
};

// The ID of the element a Seek entry points to.
class SeekID : public CID {
 public:
  SeekID() : CID(0x53AB) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  // The full ID of the target with its marker bits, so a reader can compare it directly with the
  // ID found at Position.
  DWORD m_target = 0;
};

// One Seek entry (Matroska's element Seek).
class SeekHead : public CMaster {
 public:
  SeekHead() : CMaster(0x4DBB) {}
  SeekID ID;
  // Relative to the first payload byte of the Segment, not to the start of the file.
  CUInt Position{0x53AC};

 protected:
  std::vector<CID*> Children() override;
};

// The seek index (Matroska's element SeekHead).
class Seek : public CMaster {
 public:
  Seek() : CMaster(0x114D9B74) {}
  CNode<SeekHead> SeekHeads;
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  // Writes the element with its length field `width` bytes wide.
  HRESULT WriteWithLengthWidth(IStream* pStream, int width);

 protected:
  std::vector<CID*> Children() override { return {}; }
};

class Tags : public CID {
 public:
  Tags() : CID(0x1254C367) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
};

// Filler for reserved space. With the shortest length fields some totals cannot be met: a payload
// of 126 gives 1 + 1 + 126 = 128 bytes, while 127 needs a two-byte length and gives 130. Forcing
// two bytes for a payload of 126 fills 129.
class Void : public CID {
 public:
  explicit Void(QWORD len) : CID(0xEC), m_len(len) {}
  QWORD GetSize(bool withHeader = true) override;
  HRESULT Write(IStream* pStream) override;
  // Writes the element with its length field `width` bytes wide.
  HRESULT WriteWithLengthWidth(IStream* pStream, int width);

  QWORD m_len;
};

// Writes all bytes or fails (a short write is STG_E_MEDIUMFULL).
HRESULT WriteBytes(IStream* pStream, const void* data, ULONG size);

}  // namespace MatroskaWriter
