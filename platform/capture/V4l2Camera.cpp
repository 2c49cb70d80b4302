/*
 * Turns a V4L2 video node into a DirectShow capture source. The driver's pixel formats, sizes and
 * intervals are read into a flat list, merged into one capability per format and size, and offered
 * by the stream's pin; the connected type is later looked up among the same capabilities to set up
 * the driver. Open must come first, as it fills that list. The driver starts only when ReadyToFill
 * first finds no mapped buffers, and from then on FillBuffer copies one frame at a time and hands
 * its buffer back.
 */
#include "platform/capture/V4l2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/capture/CaptureSource.h"
#include "platform/capture/RealDevice.h"
#include "platform/capture/V4l2Card.h"
#include "platform/capture/V4l2Nodes.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform::capture {

namespace {

int Ioctl(int fd, unsigned long request, void* argument) { return CurrentV4l2Nodes().Ioctl(fd, request, argument); }

// Ties a V4L2 format to its media type. The subtype pointer also serves as an identity: RGB24 is
// recognised by comparing addresses, so entries must point at the MEDIASUBTYPE constants
// themselves.
struct PixelLayout {
  uint32_t pixelFormat;
  const GUID* subtype;
  // Bits per pixel averaged over all planes, so 12 for 4:2:0. For MJPEG it only fills biBitCount;
  // ImageBytes sizes compressed frames without it.
  WORD bits;
  bool compressed;
};

// The formats the player takes, with their DirectShow types.
constexpr PixelLayout kLayouts[] = {
    {V4L2_PIX_FMT_YUYV, &MEDIASUBTYPE_YUY2, 16, false},   {V4L2_PIX_FMT_UYVY, &MEDIASUBTYPE_UYVY, 16, false},
    {V4L2_PIX_FMT_YUV420, &MEDIASUBTYPE_I420, 12, false}, {V4L2_PIX_FMT_NV12, &MEDIASUBTYPE_NV12, 12, false},
    {V4L2_PIX_FMT_BGR24, &MEDIASUBTYPE_RGB24, 24, false}, {V4L2_PIX_FMT_MJPEG, &MEDIASUBTYPE_MJPG, 24, true},
};

// Null marks a format the player does not take: V4l2Capabilities then drops the entry and
// V4l2Subtype answers GUID_NULL.
const PixelLayout* LayoutOf(uint32_t pixelFormat) {
  for (const PixelLayout& layout : kLayouts)
    if (layout.pixelFormat == pixelFormat) return &layout;
  return nullptr;
}

// Seconds as a fraction, turned into units of 100 ns and rounded down: 1/30 gives 333333,
// 1001/30000 gives 333666. A zero denominator gives 0, which V4l2Capabilities drops.
REFERENCE_TIME IntervalOf(const V4l2FrameFormat& f) {
  if (f.intervalDenominator == 0) return 0;
  return static_cast<REFERENCE_TIME>(10000000ULL * f.intervalNumerator / f.intervalDenominator);
}

DWORD ImageBytes(const PixelLayout& layout, uint32_t width, uint32_t height) {
  // The products need 64 bits: 16384 * 16384 * 16 is 2^32 before the division by 8. RGB24 rows are
  // padded to four bytes, so a width of 642 takes 1928 bytes and not 1926.
  const uint64_t w = width, h = height;
  if (layout.subtype == &MEDIASUBTYPE_RGB24) return static_cast<DWORD>(((w * 3 + 3) & ~3ULL) * h);
  // A compressed frame is at most as large as its picture in 4:2:2.
  if (layout.compressed) return static_cast<DWORD>(w * h * 2);
  return static_cast<DWORD>(w * h * layout.bits / 8);
}

}  // namespace

GUID V4l2Subtype(uint32_t pixelFormat) {
  const PixelLayout* layout = LayoutOf(pixelFormat);
  return layout ? *layout->subtype : GUID_NULL;
}

std::vector<V4l2Capability> V4l2Capabilities(const std::vector<V4l2FrameFormat>& formats) {
  std::vector<V4l2Capability> out;
  for (const V4l2FrameFormat& f : formats) {
    const PixelLayout* layout = LayoutOf(f.pixelFormat);
    const REFERENCE_TIME interval = IntervalOf(f);
    // The size limit keeps the image size within a signed 32-bit value: the largest RGB24 picture
    // is 16384 * 16384 * 3 = 805306368 bytes.
    if (!layout || f.width == 0 || f.height == 0 || f.width > 16384 || f.height > 16384 || interval <= 0) continue;
    // The intervals of one size widen its entry.
    auto same = std::find_if(out.begin(), out.end(), [&](const V4l2Capability& c) {
      return c.pixelFormat == f.pixelFormat && c.caps.InputSize.cx == static_cast<LONG>(f.width) &&
             c.caps.InputSize.cy == static_cast<LONG>(f.height);
    });
    // With 333333 listed first and 666666 next, the entry spans both, and its media type keeps the
    // shorter one as the default rate.
    if (same != out.end()) {
      same->caps.MinFrameInterval = std::min(same->caps.MinFrameInterval, interval);
      same->caps.MaxFrameInterval = std::max(same->caps.MaxFrameInterval, interval);
      reinterpret_cast<VIDEOINFOHEADER*>(same->mt.pbFormat)->AvgTimePerFrame = same->caps.MinFrameInterval;
      continue;
    }
    V4l2Capability c;
    c.pixelFormat = f.pixelFormat;
    const DWORD bytes = ImageBytes(*layout, f.width, f.height);
    c.mt.SetType(&MEDIATYPE_Video);
    c.mt.SetSubtype(layout->subtype);
    c.mt.SetFormatType(&FORMAT_VideoInfo);
    c.mt.SetTemporalCompression(layout->compressed);
    // JPEG frames differ in length, so the type promises no fixed sample size. biSizeImage still
    // carries the upper bound, from which SampleBytes answers.
    if (layout->compressed)
      c.mt.SetVariableSize();
    else
      c.mt.SetSampleSize(bytes);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(c.mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Leaving the entry out keeps the rule that each listed type has a format block, which the
    // merging above and SampleBytes read without a check.
    if (!vih) continue;
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = interval;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = static_cast<LONG>(f.width);
    vih->bmiHeader.biHeight = static_cast<LONG>(f.height);
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = layout->bits;
    // The subtypes of FOURCC formats hold the code in Data1; RGB24 has no such code and is plain
    // BI_RGB.
    vih->bmiHeader.biCompression = layout->subtype == &MEDIASUBTYPE_RGB24 ? BI_RGB : layout->subtype->Data1;
    vih->bmiHeader.biSizeImage = bytes;
    c.caps.guid = FORMAT_VideoInfo;
    c.caps.InputSize = {static_cast<LONG>(f.width), static_cast<LONG>(f.height)};
    // Minimum and maximum are the same throughout: the pin neither crops nor scales, and another
    // size is another capability.
    c.caps.MinCroppingSize = c.caps.MaxCroppingSize = c.caps.InputSize;
    c.caps.CropGranularityX = c.caps.CropGranularityY = c.caps.CropAlignX = c.caps.CropAlignY = 1;
    c.caps.MinOutputSize = c.caps.MaxOutputSize = c.caps.InputSize;
    c.caps.MinFrameInterval = c.caps.MaxFrameInterval = interval;
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// The formats a device lists: each pixel format, its discrete sizes and
// their discrete intervals (a stepwise range counts by its smallest step).
std::vector<V4l2FrameFormat> ReadFrameFormats(int fd) {
  std::vector<V4l2FrameFormat> formats;
  for (uint32_t i = 0;; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Each of the three lists ends at the first index the driver refuses. A size for which no
    // interval is listed adds nothing to the result.
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    for (uint32_t s = 0;; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
      // Of a range of sizes only the largest is offered, and of a range of intervals the shortest.
      // A range is a single entry, so the loops stop after it.
      const uint32_t w = discrete ? size.discrete.width : size.stepwise.max_width;
      const uint32_t h = discrete ? size.discrete.height : size.stepwise.max_height;
      for (uint32_t k = 0;; ++k) {
        v4l2_frmivalenum ival{};
        ival.index = k;
        ival.pixel_format = desc.pixelformat;
        ival.width = w;
        ival.height = h;
        if (Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) < 0) break;
        const v4l2_fract f = ival.type == V4L2_FRMIVAL_TYPE_DISCRETE ? ival.discrete : ival.stepwise.min;
        formats.push_back({desc.pixelformat, w, h, f.numerator, f.denominator});
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
      }
      if (!discrete) break;
    }
  }
  return formats;
}

bool CapturesVideo(int fd, std::wstring* card) {
  v4l2_capability cap{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  // One device can have several nodes. `capabilities` describes the whole device and `device_caps`
  // this node alone, so without the choice a webcam's metadata node would pass for a camera.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // Streaming is required as well because frames are taken through mapped buffers, not through
  // read().
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  if (card) *card = Utf8ToWide(reinterpret_cast<const char*>(cap.card));
  return true;
}

// The capture pin's stream, owner of the descriptor and the mapped buffers. Whether m_buffers is
// empty is its only record of whether the driver is streaming: StartStreaming fills it and
// StopStreaming clears it.
class CV4l2Stream final : public CCaptureStream {
 public:
  static constexpr const wchar_t* kFilterName = L"V4L2 camera";
  static const GUID& Clsid() { return CLSID_QmvV4l2Camera; }
  CV4l2Stream(HRESULT* phr, CCaptureSource* filter) : CCaptureStream(L"V4L2 camera", phr, filter, L"Capture") {}
  ~CV4l2Stream() override {
    // Before the close, since stopping the stream and freeing the driver's buffers need the
    // descriptor.
    StopStreaming();
    if (m_fd >= 0) m_nodes.Close(m_fd);
  }

  HRESULT Open(const std::wstring& path) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_fd >= 0) return S_OK;
    // O_NONBLOCK makes VIDIOC_DQBUF report EAGAIN when no frame is ready, where it would otherwise
    // block the thread.
    m_fd = m_nodes.Open(WideToUtf8(path), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return VFW_E_NO_CAPTURE_HARDWARE;
    if (!CapturesVideo(m_fd, &m_card)) return VFW_E_NO_CAPTURE_HARDWARE;
    m_caps = V4l2Capabilities(ReadFrameFormats(m_fd));
    m_path = path;
    m_hasCrossbar = ReadV4l2Inputs(m_fd).HasCrossbar();
    return m_caps.empty() ? VFW_E_NO_ACCEPTABLE_TYPES : S_OK;
  }

  // A card with a choice of inputs or a tuner shows its crossbar's pin.
  std::vector<std::unique_ptr<CBasePin>> InputPins(CBaseFilter* owner, CCritSec* lock, HRESULT* phr) {
    // Stays empty for a device with one plain input, such as a webcam. Open must have run, because
    // it sets the crossbar flag, the path and the card name used here.
    std::vector<std::unique_ptr<CBasePin>> pins;
    if (m_hasCrossbar)
      pins.push_back(MakeV4l2AnalogVideoInput(owner, lock, m_path, m_card.empty() ? m_path : m_card, phr));
    return pins;
  }

 protected:
  int CapabilityCount() override { return static_cast<int>(m_caps.size()); }
  int CapabilitySize() override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }
  // S_FALSE marks an index outside the list. `caps` may be null when only the media type is
  // wanted.
  HRESULT Capability(int index, CMediaType& mt, BYTE* caps) override {
    if (index < 0 || index >= CapabilityCount()) return S_FALSE;
    mt = m_caps[static_cast<size_t>(index)].mt;
    if (caps) std::memcpy(caps, &m_caps[static_cast<size_t>(index)].caps, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
  }
  bool Accepts(const CMediaType& mt) override { return Find(mt) != nullptr; }
  // Takes the size from the matching capability and not from the caller's type, whose biSizeImage
  // may not be filled in; 0 when nothing matches.
  long SampleBytes(const CMediaType& mt) override {
    const V4l2Capability* c = Find(mt);
    return c ? static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(c->mt.pbFormat)->bmiHeader.biSizeImage) : 0;
  }
  long DefaultBufferCount() override { return 4; }
  // The driver paces the frames: one is due whenever it has one.
  REFERENCE_TIME NextDue() override { return 0; }

  bool ReadyToFill() override {
    if (!CCaptureStream::ReadyToFill()) return false;
    // The driver starts on the first call that finds no buffers. After a failure the wait of up to
    // 20 ms keeps the retries from spinning, and a request to the thread cuts it short.
    if (m_buffers.empty() && !StartStreaming()) {
      WaitForSingleObject(GetRequestHandle(), 20);
      return false;
    }
    pollfd p{m_fd, POLLIN, 0};
    // Waits at most 5 ms, so the thread soon gets back to its requests. An error event without
    // POLLIN does not count as a frame.
    return m_nodes.Poll(&p, 5) > 0 && (p.revents & POLLIN);
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN ? S_OK : E_FAIL;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long room = sample->GetSize();
    // The driver chooses the buffer. Its index is also the position in m_buffers, because
    // StartStreaming maps the buffers in order and gives up if one is missing.
    const Mapped& m = m_buffers[b.index];
    const long used = static_cast<long>(std::min<uint32_t>(b.bytesused, static_cast<uint32_t>(room)));
    if (m_bottomUp) {
      // BGR24 rows come top down; a DIB's go bottom up.
      const long stride = static_cast<long>(m_width) * 3, padded = (stride + 3) & ~3L;
      for (uint32_t row = 0; row < m_height && (static_cast<long>(row) + 1) * padded <= room; ++row)
        std::memcpy(data + (m_height - 1 - row) * padded, static_cast<const BYTE*>(m.address) + row * stride,
                    static_cast<size_t>(stride));
      sample->SetActualDataLength(static_cast<long>(padded * m_height));
    } else {
      std::memcpy(data, m.address, static_cast<size_t>(used));
      sample->SetActualDataLength(used);
    }
    // Only after the copy: once queued, the buffer is the driver's to overwrite.
    Ioctl(m_fd, VIDIOC_QBUF, &b);
    REFERENCE_TIME now = 0;
    m_source->LiveStreamTime(now);
    // Stamped with the stream time at the copy, not with the driver's own timestamp; the stop time
    // is one nominal interval later.
    REFERENCE_TIME start = now, stop = now + m_interval;
    sample->SetTime(&start, &stop);
    // Counts the frames delivered here, so a frame the driver dropped leaves no gap in the media
    // times.
    LONGLONG first = m_frame, last = m_frame + 1;
    sample->SetMediaTime(&first, &last);
    // Raw and JPEG frames each stand alone, so decoding can begin at any of them.
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_frame == 0);
    ++m_frame;
    return S_OK;
  }

  // The next sample is numbered 0 and marked as a discontinuity.
  void Restart() override { m_frame = 0; }
  // Releases the driver's buffers along with the thread; with m_buffers empty, a later ReadyToFill
  // starts the driver anew.
  HRESULT OnThreadDestroy() override {
    StopStreaming();
    return S_OK;
  }

 private:
  struct Mapped {
    void* address = nullptr;
    size_t length = 0;
  };

  // Matches subtype, exact size and rate, where an AvgTimePerFrame of 0 accepts any rate. An entry
  // from 333333 to 666666 takes 400000 and refuses 200000. The result points into m_caps.
  const V4l2Capability* Find(const CMediaType& mt) const {
    if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    for (const V4l2Capability& c : m_caps)
      if (c.mt.subtype == mt.subtype && c.caps.InputSize.cx == vih->bmiHeader.biWidth &&
          c.caps.InputSize.cy == vih->bmiHeader.biHeight &&
          (vih->AvgTimePerFrame == 0 ||
           (vih->AvgTimePerFrame >= c.caps.MinFrameInterval && vih->AvgTimePerFrame <= c.caps.MaxFrameInterval)))
        return &c;
    return nullptr;
  }

  // The connected format into the driver, its buffers mapped and queued.
  bool StartStreaming() {
    const V4l2Capability* c = Find(m_mt);
    if (!c || m_fd < 0) return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat);
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(vih->bmiHeader.biWidth);
    format.fmt.pix.height = static_cast<uint32_t>(vih->bmiHeader.biHeight);
    format.fmt.pix.pixelformat = c->pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(m_fd, VIDIOC_S_FMT, &format) < 0) return false;
    // VIDIOC_S_FMT writes back the size the driver settled on.
    m_width = format.fmt.pix.width;
    m_height = format.fmt.pix.height;
    m_bottomUp = c->pixelFormat == V4L2_PIX_FMT_BGR24;
    m_interval = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : c->caps.MinFrameInterval;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interval is already a count of 1/10000000 s, so it serves as the numerator unchanged:
    // 333333 / 10000000 is about 1/30 s.
    parm.parm.capture.timeperframe = {static_cast<uint32_t>(m_interval), 10000000};
    Ioctl(m_fd, VIDIOC_S_PARM, &parm);  // a driver with one rate refuses: it keeps its own
    // The card holds as many frames while the stream is busy downstream as
    // the pin has buffers (negotiated, or its own four).
    v4l2_requestbuffers request{};
    request.count = static_cast<uint32_t>(std::max<long>(m_hasActual ? m_actual.cBuffers : DefaultBufferCount(), 2));
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver writes back the number of buffers it granted, which may differ from the request,
    // so the loop below follows the answer.
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0) break;
      void* address = m_nodes.Map(b.length, m_fd, static_cast<off_t>(b.m.offset));
      if (address == MAP_FAILED) break;
      m_buffers.push_back({address, b.length});
      // Queued before VIDIOC_STREAMON, so that the driver has somewhere to put the first frames.
      Ioctl(m_fd, VIDIOC_QBUF, &b);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A partial set of mappings counts as a failure. StopStreaming unmaps what was mapped, and the
    // empty m_buffers lets ReadyToFill try again.
    if (m_buffers.size() != request.count || Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
      StopStreaming();
      return false;
    }
    return true;
  }

  // Returns at once when nothing is mapped, so the destructor, the end of the thread and a failed
  // start can all call it.
  void StopStreaming() {
    if (m_fd < 0 || m_buffers.empty()) return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    for (const Mapped& m : m_buffers) m_nodes.Unmap(m.address, m.length);
    m_buffers.clear();
    // A count of 0 frees the driver's buffers. They are unmapped first, and while they exist a
    // driver may refuse a new format as busy.
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    Ioctl(m_fd, VIDIOC_REQBUFS, &none);
  }

  V4l2Nodes& m_nodes = CurrentV4l2Nodes();
  int m_fd = -1;
  std::wstring m_path, m_card;
  bool m_hasCrossbar = false;
  std::vector<V4l2Capability> m_caps;
  std::vector<Mapped> m_buffers;
  uint32_t m_width = 0, m_height = 0;
  bool m_bottomUp = false;
  REFERENCE_TIME m_interval = 333333;
  long m_frame = 0;
};

using CV4l2Camera = CRealCaptureDevice<CV4l2Stream>;

}  // namespace

std::vector<V4l2Device> ListV4l2Cameras() {
  std::vector<V4l2Device> devices;
  for (int n = 0; n < 64; ++n) {
    const std::string path = "/dev/video" + std::to_string(n);
    V4l2Nodes& nodes = CurrentV4l2Nodes();
    const int fd = nodes.Open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Node numbers can have gaps, so a missing one does not end the search.
    if (fd < 0) continue;
    std::wstring card;
    // The path stands in for the name of a card that gives none.
    if (CapturesVideo(fd, &card)) devices.push_back({Utf8ToWide(path), card.empty() ? Utf8ToWide(path) : card});
    nodes.Close(fd);
  }
  return devices;
}

HRESULT CreateV4l2CameraObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilterObject<CV4l2Camera>(outer, riid, ppv);
}

}  // namespace qmv::platform::capture
