#include "platform/dshow/filters/EvrMixer.h"

#include <algorithm>

#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/filters/VideoSurfaceCopy.h"
#include "platform/dshow/uuids.h"
#include "platform/mf/evr.h"
#include "platform/mf/mfapi.h"

namespace qmv::platform::dshow {

namespace {

// MFNominalRange: what an output type may ask for. The device's conversion
// gives full-range RGB.
constexpr UINT32 kNominalRangeUnknown = 0, kNominalRange0To255 = 1;

bool InterlacedType(const AM_MEDIA_TYPE& mt, bool* topFirst) {
  const VIDEOINFOHEADER2* vih2 = nullptr;
  if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
      mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  if (!vih2) return false;
  const DWORD flags = vih2->dwInterlaceFlags;
  *topFirst = (flags & AMINTERLACE_Field1First) != 0;
  // One field a sample is not offered: such pictures are shown as they come.
  return (flags & AMINTERLACE_IsInterlaced) && !(flags & AMINTERLACE_1FieldPerSample);
}

}  // namespace

CEvrMixer::~CEvrMixer() {
  DropPicture();
  if (m_inputType) m_inputType->Release();
  if (m_outputType) m_outputType->Release();
  if (m_deviceManager) m_deviceManager->Release();
  if (m_scratch) m_scratch->Release();
}

void CEvrMixer::DropPicture() {
  if (m_picture.sample) m_picture.sample->Release();
  if (m_picture.mfSample) m_picture.mfSample->Release();
  m_picture = Picture{};
  m_holding = false;
  m_changed.notify_all();
}

// ------------------------------------------------------------ the renderer's side

HRESULT CEvrMixer::SetInputFromPin(const AM_MEDIA_TYPE* mt) {
  if (!mt) return SetInput(nullptr, nullptr);
  IMFMediaType* type = nullptr;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  hr = MFInitMediaTypeFromAMMediaType(type, mt);
  if (SUCCEEDED(hr)) hr = SetInput(type, mt);
  type->Release();
  return hr;
}

HRESULT CEvrMixer::SetInput(IMFMediaType* type, const AM_MEDIA_TYPE* mt) {
  VideoFrameFormat format;
  bool interlaced = false, topFirst = true;
  if (type) {
    if (!mt || !DescribeVideoType(*mt, &format)) return MF_E_INVALIDMEDIATYPE;
    interlaced = InterlacedType(*mt, &topFirst);
  }
  std::lock_guard guard(m_lock);
  const bool sameSize = m_inputType && type && SurfaceSizeOf(format).cx == SurfaceSizeOf(m_format).cx &&
                        SurfaceSizeOf(format).cy == SurfaceSizeOf(m_format).cy && interlaced == m_interlaced;
  if (m_inputType) m_inputType->Release();
  m_inputType = type;
  if (m_inputType) m_inputType->AddRef();
  m_format = format;
  m_interlaced = interlaced;
  m_topFirst = topFirst;
  // An output of another size no longer fits: the presenter sets one again.
  if (!sameSize && m_outputType) {
    m_outputType->Release();
    m_outputType = nullptr;
  }
  if (!type) DropPicture();
  return S_OK;
}

HRESULT CEvrMixer::Deliver(IMediaSample* sample) {
  std::unique_lock guard(m_lock);
  m_changed.wait(guard, [&] { return !m_holding || !m_streaming || m_flushing; });
  if (!m_streaming || m_flushing) return S_FALSE;
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  Picture p;
  p.sample = sample;
  sample->AddRef();
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  if (SUCCEEDED(timed)) {
    p.timed = true;
    p.start = start;
    p.duration = timed == S_OK && stop > start ? stop - start : m_format.frameDuration;
  } else {
    p.duration = m_format.frameDuration;
  }
  p.serial = ++m_serial;
  m_picture = p;
  m_holding = true;
  m_changed.notify_all();
  return S_OK;
}

bool CEvrMixer::WaitUntilDrained() {
  std::unique_lock guard(m_lock);
  m_changed.wait(guard, [&] { return !m_holding || !m_streaming || m_flushing; });
  return !m_holding;
}

void CEvrMixer::BeginStreaming() {
  std::lock_guard guard(m_lock);
  m_streaming = true;
}

void CEvrMixer::EndStreaming() {
  std::lock_guard guard(m_lock);
  m_streaming = false;
  DropPicture();
}

void CEvrMixer::BeginFlush() {
  std::lock_guard guard(m_lock);
  m_flushing = true;
  DropPicture();
}

void CEvrMixer::EndFlush() {
  std::lock_guard guard(m_lock);
  m_flushing = false;
}

// ------------------------------------------------------------ IMFTransform

STDMETHODIMP CEvrMixer::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                        DWORD* outputMaximum) {
  if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum) return E_POINTER;
  // The reference stream only: substreams are not mixed.
  *inputMinimum = *inputMaximum = *outputMinimum = *outputMaximum = 1;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetStreamCount(DWORD* inputs, DWORD* outputs) {
  if (!inputs || !outputs) return E_POINTER;
  *inputs = *outputs = 1;
  return S_OK;
}

// The streams are numbered from 0, which is what E_NOTIMPL says here.
STDMETHODIMP CEvrMixer::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CEvrMixer::GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard guard(m_lock);
  *info = {};
  info->dwFlags =
      MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER | MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE;
  if (m_inputType) info->cbSize = static_cast<DWORD>(m_format.ImageBytes());
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard guard(m_lock);
  *info = {};
  info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                  MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE;
  if (m_inputType) {
    const SIZE size = SurfaceSizeOf(m_format);
    info->cbSize = static_cast<DWORD>(size.cx * size.cy * 4);
  }
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetAttributes(IMFAttributes** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CEvrMixer::GetInputStreamAttributes(DWORD, IMFAttributes** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CEvrMixer::GetOutputStreamAttributes(DWORD, IMFAttributes** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CEvrMixer::DeleteInputStream(DWORD) { return E_NOTIMPL; }
STDMETHODIMP CEvrMixer::AddInputStreams(DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CEvrMixer::GetInputAvailableType(DWORD id, DWORD, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  // The input takes the pin's type; it keeps no list of its own.
  return E_NOTIMPL;
}

HRESULT CEvrMixer::CopyType(IMFMediaType* type, IMFMediaType** copy) {
  HRESULT hr = MFCreateMediaType(copy);
  if (SUCCEEDED(hr)) hr = type->CopyAllItems(*copy);
  if (FAILED(hr) && *copy) {
    (*copy)->Release();
    *copy = nullptr;
  }
  return hr;
}

HRESULT CEvrMixer::MakeOutputType(IMFMediaType** out) {
  IMFMediaType* type = nullptr;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  const SIZE size = SurfaceSizeOf(m_format);
  const auto width = static_cast<UINT32>(size.cx), height = static_cast<UINT32>(size.cy);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
  type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
  type->SetUINT32(MF_MT_SAMPLE_SIZE, width * height * 4);
  type->SetUINT32(MF_MT_DEFAULT_STRIDE, width * 4);
  type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, kNominalRange0To255);
  UINT32 x = 1, y = 1;
  if (SUCCEEDED(MFGetAttributeRatio(m_inputType, MF_MT_PIXEL_ASPECT_RATIO, &x, &y)))
    MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, x, y);
  if (SUCCEEDED(MFGetAttributeRatio(m_inputType, MF_MT_FRAME_RATE, &x, &y)))
    // Bob shows every field as a picture: twice the frames.
    MFSetAttributeRatio(type, MF_MT_FRAME_RATE, m_interlaced ? x * 2 : x, y);
  *out = type;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard guard(m_lock);
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (index > 0) return MF_E_NO_MORE_TYPES;
  return MakeOutputType(type);
}

STDMETHODIMP CEvrMixer::SetInputType(DWORD id, IMFMediaType* type, DWORD flags) {
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (!type) return (flags & MFT_SET_TYPE_TEST_ONLY) ? S_OK : SetInput(nullptr, nullptr);
  AM_MEDIA_TYPE* mt = nullptr;
  HRESULT hr = type->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&mt));
  if (FAILED(hr)) return MF_E_INVALIDMEDIATYPE;
  VideoFrameFormat format;
  hr = DescribeVideoType(*mt, &format) ? S_OK : MF_E_INVALIDMEDIATYPE;
  if (SUCCEEDED(hr) && !(flags & MFT_SET_TYPE_TEST_ONLY)) {
    IMFMediaType* copy = nullptr;
    hr = CopyType(type, &copy);
    if (SUCCEEDED(hr)) {
      hr = SetInput(copy, mt);
      copy->Release();
    }
  }
  type->FreeRepresentation(FORMAT_VideoInfo2, mt);
  return hr;
}

STDMETHODIMP CEvrMixer::SetOutputType(DWORD id, IMFMediaType* type, DWORD flags) {
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  const bool test = (flags & MFT_SET_TYPE_TEST_ONLY) != 0;
  std::lock_guard guard(m_lock);
  if (!type) {
    if (!test && m_outputType) {
      m_outputType->Release();
      m_outputType = nullptr;
    }
    return S_OK;
  }
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  GUID major{}, subtype{};
  UINT32 width = 0, height = 0;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
      FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
      (subtype != MFVideoFormat_RGB32 && subtype != MFVideoFormat_ARGB32) ||
      FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)))
    return MF_E_INVALIDMEDIATYPE;
  const SIZE size = SurfaceSizeOf(m_format);
  if (width != UINT32(size.cx) || height != UINT32(size.cy)) return MF_E_INVALIDMEDIATYPE;
  // Pictures come out whole, in full-range RGB: a type asking for fields
  // or for studio-range RGB is not one the device's conversion gives.
  if (MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive) != MFVideoInterlace_Progressive)
    return MF_E_INVALIDMEDIATYPE;
  const UINT32 range = MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, kNominalRangeUnknown);
  if (range != kNominalRangeUnknown && range != kNominalRange0To255) return MF_E_INVALIDMEDIATYPE;
  if (test) return S_OK;
  IMFMediaType* copy = nullptr;
  HRESULT hr = CopyType(type, &copy);
  if (FAILED(hr)) return hr;
  if (m_outputType) m_outputType->Release();
  m_outputType = copy;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetInputCurrentType(DWORD id, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard guard(m_lock);
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return CopyType(m_inputType, type);
}

STDMETHODIMP CEvrMixer::GetOutputCurrentType(DWORD id, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard guard(m_lock);
  if (!m_outputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return CopyType(m_outputType, type);
}

STDMETHODIMP CEvrMixer::GetInputStatus(DWORD id, DWORD* flags) {
  if (!flags) return E_POINTER;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard guard(m_lock);
  *flags = m_holding ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetOutputStatus(DWORD* flags) {
  if (!flags) return E_POINTER;
  std::lock_guard guard(m_lock);
  *flags = m_holding && m_outputType ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
  return S_OK;
}

STDMETHODIMP CEvrMixer::SetOutputBounds(LONGLONG, LONGLONG) { return E_NOTIMPL; }
STDMETHODIMP CEvrMixer::ProcessEvent(DWORD, IMFMediaEvent*) { return E_NOTIMPL; }

STDMETHODIMP CEvrMixer::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH: {
      std::lock_guard guard(m_lock);
      DropPicture();
      return S_OK;
    }
    case MFT_MESSAGE_SET_D3D_MANAGER: {
      // The pictures are drawn on the device of the surfaces the presenter
      // hands in, which is the manager's; the manager is kept for those who
      // ask the mixer for it.
      auto* manager = reinterpret_cast<IUnknown*>(param);
      std::lock_guard guard(m_lock);
      if (manager) manager->AddRef();
      if (m_deviceManager) m_deviceManager->Release();
      m_deviceManager = manager;
      return S_OK;
    }
    case MFT_MESSAGE_COMMAND_DRAIN:  // one picture is held: it is out once taken
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
    case MFT_MESSAGE_NOTIFY_END_STREAMING:
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

STDMETHODIMP CEvrMixer::ProcessInput(DWORD id, IMFSample* sample, DWORD flags) {
  if (!sample) return E_POINTER;
  if (id != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (flags != 0) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (m_holding) return MF_E_NOTACCEPTING;
  Picture p;
  p.mfSample = sample;
  sample->AddRef();
  p.timed = SUCCEEDED(sample->GetSampleTime(&p.start));
  if (FAILED(sample->GetSampleDuration(&p.duration)) || p.duration <= 0) p.duration = m_format.frameDuration;
  p.serial = ++m_serial;
  m_picture = p;
  m_holding = true;
  m_changed.notify_all();
  return S_OK;
}

HRESULT CEvrMixer::Draw(const Picture& picture, bool field, bool bottom, IDirect3DSurface9* target) {
  const BYTE* data = nullptr;
  std::size_t size = 0;
  IMFMediaBuffer* buffer = nullptr;
  HRESULT hr = S_OK;
  if (picture.sample) {
    BYTE* bytes = nullptr;
    hr = picture.sample->GetPointer(&bytes);
    data = bytes;
    size = static_cast<std::size_t>(std::max<LONG>(picture.sample->GetActualDataLength(), 0));
  } else {
    hr = picture.mfSample->ConvertToContiguousBuffer(&buffer);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(hr)) hr = buffer->Lock(&bytes, nullptr, &length);
    data = bytes;
    size = length;
  }
  VideoFrameFormat format;
  {
    std::lock_guard guard(m_lock);
    format = m_format;
  }
  if (SUCCEEDED(hr)) {
    std::lock_guard guard(m_drawLock);
    D3DSURFACE_DESC desc{};
    hr = target->GetDesc(&desc);
    const SIZE picturedSize = SurfaceSizeOf(format);
    const RECT destination{0, 0, std::min<LONG>(LONG(desc.Width), picturedSize.cx),
                           std::min<LONG>(LONG(desc.Height), picturedSize.cy)};
    VideoFrameFormat shown = format;
    if (SUCCEEDED(hr) && field && ExtractField(format, data, size, bottom, &m_fieldRows, &shown)) {
      // The field's lines, stretched back to the frame's height.
      hr = StretchPictureToSurface(shown, m_fieldRows.data(), m_fieldRows.size(), &m_scratch, target, destination);
    } else if (SUCCEEDED(hr)) {
      hr = StretchPictureToSurface(format, data, size, &m_scratch, target, destination);
    }
  }
  if (buffer) {
    if (data) buffer->Unlock();
    buffer->Release();
  }
  return hr;
}

STDMETHODIMP CEvrMixer::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
  if (!buffers || !status) return E_POINTER;
  *status = 0;
  if (count != 1) return E_INVALIDARG;  // one output stream
  if (buffers[0].dwStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  buffers[0].dwStatus = 0;
  buffers[0].pEvents = nullptr;
  IMFSample* out = buffers[0].pSample;
  if (!out) return E_INVALIDARG;  // the presenter provides the samples
  Picture picture;
  bool bob = false, bottom = false;
  {
    std::lock_guard guard(m_lock);
    if (!m_outputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (!m_holding) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    picture = m_picture;
    if (picture.sample) picture.sample->AddRef();
    if (picture.mfSample) picture.mfSample->AddRef();
    bob = m_interlaced;
    // The first field shown is the one the type names first.
    bottom = bob && ((picture.fieldsShown == 0) != m_topFirst);
  }
  IMFMediaBuffer* buffer = nullptr;
  IDirect3DSurface9* surface = nullptr;
  HRESULT hr = out->GetBufferByIndex(0, &buffer);
  if (SUCCEEDED(hr)) hr = MFGetService(buffer, MR_BUFFER_SERVICE, IID_PPV_ARGS(&surface));
  if (buffer) buffer->Release();
  if (SUCCEEDED(hr)) hr = Draw(picture, bob, bottom, surface);
  if (surface) surface->Release();
  {
    // The picture is used up (a failure included, so that the stream moves
    // on), unless a flush took it meanwhile.
    std::lock_guard guard(m_lock);
    if (m_holding && m_picture.serial == picture.serial) {
      if (bob && SUCCEEDED(hr) && m_picture.fieldsShown == 0)
        m_picture.fieldsShown = 1;
      else
        DropPicture();
    }
  }
  if (SUCCEEDED(hr)) {
    LONGLONG start = picture.start, duration = picture.duration;
    if (bob) {
      duration = picture.duration / 2;
      if (picture.fieldsShown == 1) {
        start += duration;
        duration = picture.duration - duration;
      }
    }
    if (picture.timed) out->SetSampleTime(start);
    if (duration > 0) out->SetSampleDuration(duration);
  }
  if (picture.sample) picture.sample->Release();
  if (picture.mfSample) picture.mfSample->Release();
  return hr;
}

}  // namespace qmv::platform::dshow
