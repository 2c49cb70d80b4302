// A source of pictures for the video filters' tests: it pushes the frames it
// is given, in one media type, then ends the stream.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow::test {

DEFINE_GUID(CLSID_PictureTestSource, 0x5A1E7C44, 0x2B90, 0x4D2E, 0x9C, 0x31, 0x7E, 0x12, 0x44, 0x0A, 0xB5, 0x61);

// One picture, already laid out as the media type describes, with its times in units of 100 ns.
struct Frame {
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = 0, stop = 0;
};

// A video type of `subtype` with a VIDEOINFOHEADER (or VIDEOINFOHEADER2 of a
// 16:9 picture), 25 frames a second.
inline CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD fourcc,
                            bool header2 = false) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = bits;
  bih.biCompression = fourcc;
  // A negative height means a top-down picture, but a rectangle needs a positive size: a height of
  // -240 stays -240 in biHeight and gives a bottom of 240 here.
  const RECT rect{0, 0, width, std::abs(height)};
  if (header2) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    // The format block is not cleared when it is allocated, so the fields not set below would
    // otherwise hold leftovers.
    std::memset(vih, 0, sizeof(*vih));
    vih->rcSource = vih->rcTarget = rect;
    // 400000 units of 100 ns are 40 ms, or 25 frames a second.
    vih->AvgTimePerFrame = 400000;
    vih->dwPictAspectRatioX = 16;
    vih->dwPictAspectRatioY = 9;
    vih->bmiHeader = bih;
    // The format type has to match the structure in the block, because bmiHeader sits at a
    // different offset in each of the two headers.
    mt.SetFormatType(&FORMAT_VideoInfo2);
  } else {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(*vih));
    vih->rcSource = vih->rcTarget = rect;
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader = bih;
    mt.SetFormatType(&FORMAT_VideoInfo);
  }
  return mt;
}

// Pushes its pictures in order, then ends the stream.
class PictureStream : public CSourceStream {
 public:
  PictureStream(CSource* filter, HRESULT* phr, const CMediaType& type, std::vector<Frame> frames)
      : CSourceStream(L"Pictures", phr, filter, L"Out"), m_type(type), m_frames(std::move(frames)) {}

 protected:
  HRESULT GetMediaType(CMediaType* mt) override {
    *mt = m_type;
    return S_OK;
  }
  // Buffers are sized for the largest frame, which is what lets FillBuffer copy any of them
  // without a check. Starting at 1 keeps the size above zero when there are no frames or only
  // empty ones.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    std::size_t largest = 1;
    for (const Frame& f : m_frames) largest = std::max(largest, f.bytes.size());
    props->cBuffers = 2;
    props->cbBuffer = static_cast<LONG>(largest);
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // Past the last picture, S_FALSE makes the worker send end of stream.
    if (m_next >= m_frames.size()) return S_FALSE;
    const Frame& f = m_frames[m_next++];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, f.bytes.data(), f.bytes.size());
    sample->SetActualDataLength(static_cast<long>(f.bytes.size()));
    REFERENCE_TIME start = f.start, stop = f.stop;
    sample->SetTime(&start, &stop);
    return S_OK;
  }

 private:
  CMediaType m_type;
  std::vector<Frame> m_frames;
  // Never goes back to 0, so the pictures are pushed only once in the life of the source.
  std::size_t m_next = 0;
};

class PictureSource : public CSource {
 public:
  PictureSource(const CMediaType& type, std::vector<Frame> frames)
      : CSource(L"Picture source", nullptr, CLSID_PictureTestSource) {
    HRESULT hr = S_OK;
    // The pin adds itself to this filter as it is built, and the CSource destructor deletes it, so
    // no pointer is kept.
    new PictureStream(this, &hr, type, std::move(frames));
  }
};

}  // namespace qmv::platform::dshow::test
