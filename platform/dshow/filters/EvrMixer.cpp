/*
 * Mixes a reference video stream and up to 15 substreams into Direct3D surfaces that a presenter
 * hands in. A picture enters through Deliver or DeliverSubstream, which block while the stream's
 * slot is full, or through ProcessInput, which refuses instead. ProcessOutput picks the due
 * substream pictures, draws them over the reference picture and then frees the slot. m_lock guards
 * the types, the stream table and the held pictures, and m_changed wakes the blocked callers;
 * m_drawLock guards what drawing uses, such as the bitmap and the colour values. The input type
 * has to be set before the output type, and both before ProcessOutput gives a picture.
 */
#include "platform/dshow/filters/EvrMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/filters/VideoSurfaceCopy.h"
#include "platform/dshow/uuids.h"
#include "platform/mf/evr.h"
#include "platform/mf/mfapi.h"

namespace qmv::platform::dshow {

namespace {

// The reference stream and up to 15 substreams.
constexpr DWORD kMixerStreamLimit = 16;

// MFNominalRange: what an output type may ask for. The device's conversion
// gives full-range RGB.
constexpr UINT32 kNominalRangeUnknown = 0, kNominalRange0To255 = 1;

// True only for samples that carry both fields of a frame. *topFirst is written only when a
// VIDEOINFOHEADER2 is found, so the caller gives it a starting value.
bool InterlacedType(const AM_MEDIA_TYPE& mt, bool* topFirst) {
  const VIDEOINFOHEADER2* vih2 = nullptr;
  // An MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so both formats can be read through the same
  // pointer once the block is known to be long enough.
  if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
      mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  if (!vih2) return false;
  const DWORD flags = vih2->dwInterlaceFlags;
  *topFirst = (flags & AMINTERLACE_Field1First) != 0;
  // One field a sample is not offered: such pictures are shown as they come.
  return (flags & AMINTERLACE_IsInterlaced) && !(flags & AMINTERLACE_1FieldPerSample);
}

// DXVA2_Fixed32 is read as a whole number of 65536ths: 1.0 becomes 65536, and 0.01 becomes 655
// (655.36 rounded).
LONG Fixed(double value) { return LONG(std::lround(value * 65536.0)); }
double Real(const DXVA2_Fixed32& value) { return double(value.ll) / 65536.0; }

// The ProcAmp ranges: the whole and default values are those documented for
// video processors; the steps are this mixer's.
struct ProcAmpRange {
  // A single DXVA2_ProcAmp_* bit: it is compared with a caller's property and also tested against
  // a caller's flags.
  DWORD property;
  double minimum, maximum, standard, step;
};
constexpr ProcAmpRange kProcAmpRanges[] = {
    {DXVA2_ProcAmp_Brightness, -100.0, 100.0, 0.0, 1.0},
    {DXVA2_ProcAmp_Contrast, 0.0, 10.0, 1.0, 0.01},
    {DXVA2_ProcAmp_Hue, -180.0, 180.0, 0.0, 1.0},
    {DXVA2_ProcAmp_Saturation, 0.0, 10.0, 1.0, 0.01},
};

// Maps one property bit to its member. A combination of bits gives null; the callers here
// dereference the result because they pass only properties from kProcAmpRanges.
DXVA2_Fixed32* Field(DXVA2_ProcAmpValues* values, DWORD property) {
  switch (property) {
    case DXVA2_ProcAmp_Brightness:
      return &values->Brightness;
    case DXVA2_ProcAmp_Contrast:
      return &values->Contrast;
    case DXVA2_ProcAmp_Hue:
      return &values->Hue;
    case DXVA2_ProcAmp_Saturation:
      return &values->Saturation;
    default:
      return nullptr;
  }
}

// Compares the fixed-point numbers exactly, so the values set by the constructor count as identity
// and DrawLocked can skip its copy of the picture.
bool IsIdentity(const DXVA2_ProcAmpValues& v) {
  return v.Brightness.ll == 0 && v.Contrast.ll == Fixed(1.0) && v.Hue.ll == 0 && v.Saturation.ll == Fixed(1.0);
}

PictureColourAdjustment AdjustmentOf(const DXVA2_ProcAmpValues& v) {
  return {Real(v.Brightness), Real(v.Contrast), Real(v.Hue), Real(v.Saturation)};
}

// Looks only at fields whose flag is set; the others may hold anything. SetAlphaBitmap and
// UpdateAlphaBitmapParameters both call it before they change any state.
HRESULT CheckBitmapParams(const MFVideoAlphaBitmapParams& p) {
  if (p.dwFlags & ~DWORD(MFVideoAlphaBitmap_BitMask)) return E_INVALIDARG;
  // Written as a negated range test so that a NaN, for which every comparison is false, is refused
  // too. The rectangle test below works the same way and also refuses an empty rectangle.
  if ((p.dwFlags & MFVideoAlphaBitmap_Alpha) && !(p.fAlpha >= 0.0f && p.fAlpha <= 1.0f)) return E_INVALIDARG;
  if ((p.dwFlags & MFVideoAlphaBitmap_DestRect) &&
      !(p.nrcDest.left < p.nrcDest.right && p.nrcDest.top < p.nrcDest.bottom))
    return E_INVALIDARG;
  if ((p.dwFlags & MFVideoAlphaBitmap_FilterMode) && p.dwFilterMode != D3DTEXF_POINT &&
      p.dwFilterMode != D3DTEXF_LINEAR)
    return E_INVALIDARG;
  return S_OK;
}

// The given fields of `from` over `to`.
void MergeBitmapParams(const MFVideoAlphaBitmapParams& from, MFVideoAlphaBitmapParams* to) {
  if (from.dwFlags & MFVideoAlphaBitmap_SrcColorKey) to->clrSrcKey = from.clrSrcKey;
  if (from.dwFlags & MFVideoAlphaBitmap_DestRect) to->nrcDest = from.nrcDest;
  if (from.dwFlags & MFVideoAlphaBitmap_Alpha) to->fAlpha = from.fAlpha;
  if (from.dwFlags & MFVideoAlphaBitmap_FilterMode) to->dwFilterMode = from.dwFilterMode;
  // The colour key flag is taken from `from` alone, so an update that doesn't name a key turns the
  // key off. The other three flags are set for good, because SetAlphaBitmap fills those fields
  // with defaults before merging.
  to->dwFlags = (to->dwFlags & ~DWORD(MFVideoAlphaBitmap_SrcColorKey)) |
                (from.dwFlags & MFVideoAlphaBitmap_SrcColorKey) | MFVideoAlphaBitmap_DestRect |
                MFVideoAlphaBitmap_Alpha | MFVideoAlphaBitmap_FilterMode;
}

}  // namespace

// Contrast and saturation are factors whose neutral value is 1.0, unlike brightness and hue, which
// are neutral at zero.
CEvrMixer::CEvrMixer() {
  m_procAmp.Contrast.ll = Fixed(1.0);
  m_procAmp.Saturation.ll = Fixed(1.0);
}

// The mixer owns one reference to each held sample, each stream type, the device manager and the
// scratch surface, and gives them back here.
CEvrMixer::~CEvrMixer() {
  DropPicture();
  for (auto& [id, stream] : m_substreams) {
    DropSubstreamPictures(&stream);
    if (stream.type) stream.type->Release();
  }
  if (m_inputType) m_inputType->Release();
  if (m_outputType) m_outputType->Release();
  if (m_deviceManager) m_deviceManager->Release();
  if (m_scratch) m_scratch->Release();
}

// Releases whichever sample the picture holds and resets it to empty. The reset also clears the
// serial, and a serial of 0 is how a substream slot is known to be empty.
void CEvrMixer::Free(Picture* picture) {
  if (picture->sample) picture->sample->Release();
  if (picture->mfSample) picture->mfSample->Release();
  *picture = Picture{};
}

// Outside the destructor this runs with m_lock held. The wake lets a blocked Deliver or
// WaitUntilDrained test its condition again.
void CEvrMixer::DropPicture() {
  Free(&m_picture);
  m_holding = false;
  m_changed.notify_all();
}

// Also runs under m_lock outside the destructor. Emptying `waiting` is what lets a blocked
// DeliverSubstream go on.
void CEvrMixer::DropSubstreamPictures(Substream* stream) {
  Free(&stream->waiting);
  Free(&stream->shown);
  m_changed.notify_all();
}

// ------------------------------------------------------------ the renderer's side

HRESULT CEvrMixer::SetInputFromPin(const AM_MEDIA_TYPE* mt) {
  // A null type means the pin has disconnected; SetInput then clears the input, the output type
  // and the held picture.
  if (!mt) return SetInput(nullptr, nullptr);
  IMFMediaType* type = nullptr;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  hr = MFInitMediaTypeFromAMMediaType(type, mt);
  if (SUCCEEDED(hr)) hr = SetInput(type, mt);
  type->Release();
  return hr;
}

// Takes its own reference to `type`; the caller releases its own. The type is described before the
// lock is taken and before anything changes, so a refused type leaves the current one in force.
HRESULT CEvrMixer::SetInput(IMFMediaType* type, const AM_MEDIA_TYPE* mt) {
  VideoFrameFormat format;
  bool interlaced = false, topFirst = true;
  if (type) {
    if (!mt || !DescribeVideoType(*mt, &format)) return MF_E_INVALIDMEDIATYPE;
    interlaced = InterlacedType(*mt, &topFirst);
  }
  std::lock_guard guard(m_lock);
  // Interlacing counts as part of the fit because MakeOutputType offers twice the frame rate for
  // interlaced input; a change of it also asks for a new output type.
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
  // Without an input type there is no format left to read the held picture with.
  if (!type) DropPicture();
  return S_OK;
}

// Called on the streaming thread, which is held here until the slot is free. S_FALSE means the
// sample was turned away by a stop or a flush and no reference was taken.
HRESULT CEvrMixer::Deliver(IMediaSample* sample) {
  std::unique_lock guard(m_lock);
  // Three things end the wait: the picture was used up, streaming stopped, or a flush began. The
  // last two are tested again below, since the slot may be free as well.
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
    // GetTime also succeeds when a sample has a start but no stop time, with a code other than
    // S_OK. That case, and a stop not after the start, fall back to the frame duration of the
    // format.
    p.duration = timed == S_OK && stop > start ? stop - start : m_format.frameDuration;
  } else {
    p.duration = m_format.frameDuration;
  }
  // One counter serves all the streams, so a serial names one picture in the whole mixer.
  // ProcessOutput and DrawLayer rely on that to recognise a picture.
  p.serial = ++m_serial;
  // The slot is empty at this point, so the plain assignment overwrites no reference; the one
  // taken above passes to m_picture.
  m_picture = p;
  m_holding = true;
  m_changed.notify_all();
  return S_OK;
}

// True says only that nothing is held now. A flush or a stop drops the picture and so ends the
// wait with true as well; it doesn't prove that the last picture was shown.
bool CEvrMixer::WaitUntilDrained() {
  std::unique_lock guard(m_lock);
  m_changed.wait(guard, [&] { return !m_holding || !m_streaming || m_flushing; });
  return !m_holding;
}

// Nobody has to be woken: the waits end when m_streaming goes false, not when it goes true.
void CEvrMixer::BeginStreaming() {
  std::lock_guard guard(m_lock);
  m_streaming = true;
}

void CEvrMixer::EndStreaming() {
  std::lock_guard guard(m_lock);
  // The flag goes down under the same lock as the drops, whose wake then sends blocked deliveries
  // back with S_FALSE instead of letting them fill the emptied slots.
  m_streaming = false;
  DropPicture();
  for (auto& [id, stream] : m_substreams) DropSubstreamPictures(&stream);
}

// Stops the reference stream only. Substreams have a flushing flag of their own, and their
// pictures stay as they are.
void CEvrMixer::BeginFlush() {
  std::lock_guard guard(m_lock);
  m_flushing = true;
  DropPicture();
}

void CEvrMixer::EndFlush() {
  std::lock_guard guard(m_lock);
  m_flushing = false;
}

// ------------------------------------------------------------ substreams

HRESULT CEvrMixer::SetStreamCount(DWORD count) {
  // The count includes the reference stream: 16 is allowed and gives substreams 1 to 15.
  if (count == 0 || count > kMixerStreamLimit) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  // A count of 3 makes streams 1 and 2 at z-orders 1 and 2. A stream that exists already keeps its
  // z-order and rectangle, and a smaller count removes none.
  for (DWORD id = 1; id < count; ++id)
    if (!m_substreams.count(id)) m_substreams[id].z = id;
  return S_OK;
}

HRESULT CEvrMixer::SetSubstreamFromPin(DWORD id, const AM_MEDIA_TYPE* mt) {
  if (!mt) return SetSubstream(id, nullptr, nullptr);
  IMFMediaType* type = nullptr;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  hr = MFInitMediaTypeFromAMMediaType(type, mt);
  if (SUCCEEDED(hr)) hr = SetSubstream(id, type, mt);
  type->Release();
  return hr;
}

// The counterpart of SetInput for one substream. It leaves the output type alone, because the
// composition has the size of the reference picture whatever the substreams are.
HRESULT CEvrMixer::SetSubstream(DWORD id, IMFMediaType* type, const AM_MEDIA_TYPE* mt) {
  VideoFrameFormat format;
  if (type && (!mt || !DescribeVideoType(*mt, &format))) return MF_E_INVALIDMEDIATYPE;
  std::lock_guard guard(m_lock);
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  Substream& stream = found->second;
  // Both pictures were made in the old format and would be misread with the new one, so they go
  // before the format changes.
  DropSubstreamPictures(&stream);
  if (stream.type) stream.type->Release();
  stream.type = type;
  if (type) type->AddRef();
  stream.format = format;
  // Only ARGB32 brings an alpha of its own. `type` is tested first because `mt` may be null when
  // the stream is being cleared.
  stream.alpha = type && mt->subtype == MEDIASUBTYPE_ARGB32;
  return S_OK;
}

// Blocks like Deliver, but on this substream's waiting slot and flushing flag. The picture already
// shown doesn't count, so one more can queue behind it.
HRESULT CEvrMixer::DeliverSubstream(DWORD id, IMediaSample* sample) {
  std::unique_lock guard(m_lock);
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  // The map's nodes stay where they are while the lock is let go.
  Substream& stream = found->second;
  m_changed.wait(guard, [&] { return !stream.waiting.serial || !m_streaming || stream.flushing; });
  if (!m_streaming || stream.flushing) return S_FALSE;
  if (!stream.type) return MF_E_TRANSFORM_TYPE_NOT_SET;
  Picture p;
  p.sample = sample;
  sample->AddRef();
  REFERENCE_TIME start = 0, stop = 0;
  // No duration is kept: a substream picture stays on screen until the next one falls due or the
  // stream is cleared. An untimed picture is due at the next output.
  p.timed = SUCCEEDED(sample->GetTime(&start, &stop));
  p.start = start;
  p.serial = ++m_serial;
  stream.waiting = p;
  return S_OK;
}

void CEvrMixer::BeginSubstreamFlush(DWORD id) {
  std::lock_guard guard(m_lock);
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return;
  found->second.flushing = true;
  // The shown picture goes too, so the substream vanishes from the mix until a new picture
  // arrives.
  DropSubstreamPictures(&found->second);
}

void CEvrMixer::EndSubstreamFlush(DWORD id) {
  std::lock_guard guard(m_lock);
  auto found = m_substreams.find(id);
  if (found != m_substreams.end()) found->second.flushing = false;
}

// Runs under m_lock. It moves each substream on by at most one picture and returns the layers to
// draw, each with references of its own that ProcessOutput frees after drawing.
std::vector<CEvrMixer::Layer> CEvrMixer::LayersFor(const Picture& reference) {
  std::vector<Layer> layers;
  for (auto& [id, stream] : m_substreams) {
    // The waiting picture is due once the reference reaches its time.
    if (stream.waiting.serial && (!stream.waiting.timed || !reference.timed || stream.waiting.start <= reference.start)) {
      // The references move from `waiting` to `shown` without being counted again, so `waiting` is
      // overwritten rather than freed. With the reference at 400000, a picture waiting for 333333
      // moves up and one for 500000 stays.
      Free(&stream.shown);
      stream.shown = stream.waiting;
      stream.waiting = Picture{};
      m_changed.notify_all();
    }
    // A substream that has had no picture due yet adds no layer.
    if (!stream.shown.serial || !stream.type) continue;
    Layer layer;
    layer.id = id;
    layer.z = stream.z;
    layer.picture = stream.shown;
    // Drawing runs without m_lock, and a flush may free stream.shown meanwhile; these references
    // keep the samples alive until then.
    if (layer.picture.sample) layer.picture.sample->AddRef();
    if (layer.picture.mfSample) layer.picture.mfSample->AddRef();
    layer.format = stream.format;
    layer.alpha = stream.alpha;
    layer.rect = stream.rect;
    layers.push_back(layer);
  }
  // Lower first; streams of one z-order in their numbers' order.
  std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
  return layers;
}

// ------------------------------------------------------------ IMFVideoMixerControl

STDMETHODIMP CEvrMixer::SetStreamZOrder(DWORD id, DWORD z) {
  std::lock_guard guard(m_lock);
  if (id != 0 && !m_substreams.count(id)) return MF_E_INVALIDSTREAMNUMBER;
  // The highest z-order equals the number of substreams: with two of them 0, 1 and 2 are valid,
  // and 0 is left to the reference. Substreams may share a value.
  if (z > m_substreams.size()) return E_INVALIDARG;
  // The reference stream lies at the bottom, alone.
  if ((id == 0) != (z == 0)) return MF_E_INVALIDREQUEST;
  if (id != 0) m_substreams[id].z = z;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetStreamZOrder(DWORD id, DWORD* z) {
  if (!z) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (id == 0) {
    *z = 0;
    return S_OK;
  }
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  *z = found->second.z;
  return S_OK;
}

STDMETHODIMP CEvrMixer::SetStreamOutputRect(DWORD id, const MFVideoNormalizedRect* rect) {
  if (!rect) return E_POINTER;
  // Both comparisons fail for a NaN, so it is refused. Unlike the bitmap's rectangle, an empty one
  // is accepted here; for the reference stream that means it isn't drawn.
  auto inside = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (!inside(rect->left) || !inside(rect->top) || !inside(rect->right) || !inside(rect->bottom) ||
      rect->left > rect->right || rect->top > rect->bottom)
    return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  if (id == 0) {
    m_referenceRect = *rect;
    return S_OK;
  }
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  found->second.rect = *rect;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetStreamOutputRect(DWORD id, MFVideoNormalizedRect* rect) {
  if (!rect) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (id == 0) {
    *rect = m_referenceRect;
    return S_OK;
  }
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  *rect = found->second.rect;
  return S_OK;
}

// ------------------------------------------------------------ IMFTransform

STDMETHODIMP CEvrMixer::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                        DWORD* outputMaximum) {
  if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum) return E_POINTER;
  *inputMinimum = *outputMinimum = *outputMaximum = 1;
  *inputMaximum = kMixerStreamLimit;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetStreamCount(DWORD* inputs, DWORD* outputs) {
  if (!inputs || !outputs) return E_POINTER;
  std::lock_guard guard(m_lock);
  *inputs = 1 + static_cast<DWORD>(m_substreams.size());
  *outputs = 1;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetStreamIDs(DWORD inputSize, DWORD* inputs, DWORD outputSize, DWORD* outputs) {
  if (!inputs || !outputs) return E_POINTER;
  std::lock_guard guard(m_lock);
  // Both arrays have to hold all the ids, or nothing is written; GetStreamCount gives the sizes
  // needed.
  if (inputSize < 1 + m_substreams.size() || outputSize < 1) return MF_E_BUFFERTOOSMALL;
  inputs[0] = 0;
  DWORD at = 1;
  for (const auto& [id, stream] : m_substreams) inputs[at++] = id;
  outputs[0] = 0;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard guard(m_lock);
  // Stays null while the stream has no type; the flags are then still reported, with a cbSize of
  // 0.
  const VideoFrameFormat* format = nullptr;
  if (id == 0) {
    if (m_inputType) format = &m_format;
  } else {
    auto found = m_substreams.find(id);
    if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
    if (found->second.type) format = &found->second.format;
  }
  *info = {};
  info->dwFlags =
      MFT_INPUT_STREAM_WHOLE_SAMPLES | MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER | MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE;
  if (format) info->cbSize = static_cast<DWORD>(format->ImageBytes());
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
    // Four bytes a pixel, as output is 32-bit RGB: a 720 x 480 picture gives 1382400.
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

STDMETHODIMP CEvrMixer::DeleteInputStream(DWORD id) {
  std::lock_guard guard(m_lock);
  if (id == 0) return MF_E_INVALIDREQUEST;  // the reference stays
  auto found = m_substreams.find(id);
  if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
  // A stream with a type is a connected pin's.
  if (found->second.type) return MF_E_INVALIDREQUEST;
  DropSubstreamPictures(&found->second);
  m_substreams.erase(found);
  return S_OK;
}

// Accepts ids 1 to 15 that are neither in use nor given twice. One bad id refuses the whole list,
// so a failed call leaves the table unchanged.
STDMETHODIMP CEvrMixer::AddInputStreams(DWORD count, DWORD* ids) {
  if (!ids) return E_POINTER;
  std::lock_guard guard(m_lock);
  // All are checked before any is made.
  for (DWORD i = 0; i < count; ++i) {
    if (ids[i] == 0 || ids[i] >= kMixerStreamLimit || m_substreams.count(ids[i])) return E_INVALIDARG;
    for (DWORD k = 0; k < i; ++k)
      if (ids[k] == ids[i]) return E_INVALIDARG;
  }
  for (DWORD i = 0; i < count; ++i) {
    Substream& stream = m_substreams[ids[i]];
    // The new stream is counted already, so it lands on top: with two substreams present, the next
    // gets z-order 3.
    stream.z = DWORD(m_substreams.size());
  }
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetInputAvailableType(DWORD id, DWORD, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  {
    // The lock is needed only to look the id up, so that an unknown stream is told apart from a
    // known one without a list.
    std::lock_guard guard(m_lock);
    if (id != 0 && !m_substreams.count(id)) return MF_E_INVALIDSTREAMNUMBER;
  }
  // The input takes the pin's type; it keeps no list of its own.
  return E_NOTIMPL;
}

// Callers get a copy and the mixer stores copies, so changing a type object from outside can't
// alter the one in force. On failure *copy is null.
HRESULT CEvrMixer::CopyType(IMFMediaType* type, IMFMediaType** copy) {
  HRESULT hr = MFCreateMediaType(copy);
  if (SUCCEEDED(hr)) hr = type->CopyAllItems(*copy);
  if (FAILED(hr) && *copy) {
    (*copy)->Release();
    *copy = nullptr;
  }
  return hr;
}

// Called with m_lock held and an input type set. The type is always progressive full-range RGB32
// in the size of the input picture, which is also what SetOutputType accepts.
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
  // The aspect ratio and frame rate are copied only if the input type has them; otherwise the
  // attribute is left out. Interlaced 30000/1001 becomes 60000/1001.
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
  // There is exactly one type to offer, at index 0.
  if (index > 0) return MF_E_NO_MORE_TYPES;
  return MakeOutputType(type);
}

// The type is turned into an AM_MEDIA_TYPE, because the format description and the interlace flags
// are read from that form.
STDMETHODIMP CEvrMixer::SetInputType(DWORD id, IMFMediaType* type, DWORD flags) {
  if (id != 0) {
    // The lock is let go again before `set` runs, since SetInput and SetSubstream take it
    // themselves. SetSubstream looks the id up once more, in case the stream has gone.
    std::lock_guard guard(m_lock);
    if (!m_substreams.count(id)) return MF_E_INVALIDSTREAMNUMBER;
  }
  auto set = [&](IMFMediaType* t, const AM_MEDIA_TYPE* m) { return id == 0 ? SetInput(t, m) : SetSubstream(id, t, m); };
  // A null type clears the stream; when only testing, that is always possible.
  if (!type) return (flags & MFT_SET_TYPE_TEST_ONLY) ? S_OK : set(nullptr, nullptr);
  AM_MEDIA_TYPE* mt = nullptr;
  HRESULT hr = type->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&mt));
  if (FAILED(hr)) return MF_E_INVALIDMEDIATYPE;
  VideoFrameFormat format;
  hr = DescribeVideoType(*mt, &format) ? S_OK : MF_E_INVALIDMEDIATYPE;
  if (SUCCEEDED(hr) && !(flags & MFT_SET_TYPE_TEST_ONLY)) {
    IMFMediaType* copy = nullptr;
    hr = CopyType(type, &copy);
    if (SUCCEEDED(hr)) {
      hr = set(copy, mt);
      copy->Release();
    }
  }
  // Reached on every path after GetRepresentation succeeded, as the representation has to be freed
  // by the type object that made it.
  type->FreeRepresentation(FORMAT_VideoInfo2, mt);
  return hr;
}

// All checks come before the test-only return, so a test gives the same verdict as a real call,
// and a refused type leaves the current one in force.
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
  // The size to check against comes from the input format, so the input type has to be set first.
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  GUID major{}, subtype{};
  UINT32 width = 0, height = 0;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
      FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
      (subtype != MFVideoFormat_RGB32 && subtype != MFVideoFormat_ARGB32) ||
      FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)))
    return MF_E_INVALIDMEDIATYPE;
  const SIZE size = SurfaceSizeOf(m_format);
  // The size must match exactly: scaling to the window isn't done through the output type.
  if (width != UINT32(size.cx) || height != UINT32(size.cy)) return MF_E_INVALIDMEDIATYPE;
  // Pictures come out whole, in full-range RGB: a type asking for fields
  // or for studio-range RGB is not one the device's conversion gives.
  if (MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive) != MFVideoInterlace_Progressive)
    return MF_E_INVALIDMEDIATYPE;
  // A type that doesn't state a range is taken as full range.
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
  std::lock_guard guard(m_lock);
  // For id 0 this stays the reference's type. Null covers a stream that exists but has no type
  // yet.
  IMFMediaType* current = m_inputType;
  if (id != 0) {
    auto found = m_substreams.find(id);
    if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
    current = found->second.type;
  }
  if (!current) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return CopyType(current, type);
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
  std::lock_guard guard(m_lock);
  // Reports the same slots that ProcessInput tests, so a stream that accepts data here has room
  // for a picture.
  bool full = m_holding;
  if (id != 0) {
    auto found = m_substreams.find(id);
    if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
    full = found->second.waiting.serial != 0;
  }
  *flags = full ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetOutputStatus(DWORD* flags) {
  if (!flags) return E_POINTER;
  // With interlaced input the picture stays held after its first field, so the status remains
  // ready for the second.
  std::lock_guard guard(m_lock);
  *flags = m_holding && m_outputType ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
  return S_OK;
}

STDMETHODIMP CEvrMixer::SetOutputBounds(LONGLONG, LONGLONG) { return E_NOTIMPL; }
STDMETHODIMP CEvrMixer::ProcessEvent(DWORD, IMFMediaEvent*) { return E_NOTIMPL; }

STDMETHODIMP CEvrMixer::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH: {
      // Empties every stream once but leaves the flushing flags alone: new pictures are accepted
      // straight away, unlike between BeginFlush and EndFlush.
      std::lock_guard guard(m_lock);
      DropPicture();
      for (auto& [id, stream] : m_substreams) DropSubstreamPictures(&stream);
      return S_OK;
    }
    case MFT_MESSAGE_SET_D3D_MANAGER: {
      // The pictures are drawn on the device of the surfaces the presenter
      // hands in, which is the manager's; the manager is kept for those who
      // ask the mixer for it.
      auto* manager = reinterpret_cast<IUnknown*>(param);
      std::lock_guard guard(m_lock);
      // The new manager gets its reference before the old one is released, in case both are the
      // same object. A null manager just clears the old one.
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

// The path for a caller that feeds the mixer directly. It never blocks: a full slot gives
// MF_E_NOTACCEPTING and the caller keeps its sample. It doesn't look at the streaming or flushing
// flags.
STDMETHODIMP CEvrMixer::ProcessInput(DWORD id, IMFSample* sample, DWORD flags) {
  if (!sample) return E_POINTER;
  if (flags != 0) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  if (id != 0) {
    auto found = m_substreams.find(id);
    if (found == m_substreams.end()) return MF_E_INVALIDSTREAMNUMBER;
    Substream& stream = found->second;
    if (!stream.type) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (stream.waiting.serial) return MF_E_NOTACCEPTING;
    Picture p;
    p.mfSample = sample;
    sample->AddRef();
    p.timed = SUCCEEDED(sample->GetSampleTime(&p.start));
    p.serial = ++m_serial;
    stream.waiting = p;
    return S_OK;
  }
  if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (m_holding) return MF_E_NOTACCEPTING;
  Picture p;
  p.mfSample = sample;
  sample->AddRef();
  p.timed = SUCCEEDED(sample->GetSampleTime(&p.start));
  // A missing, zero or negative duration is replaced by the frame duration of the input format, as
  // in Deliver.
  if (FAILED(sample->GetSampleDuration(&p.duration)) || p.duration <= 0) p.duration = m_format.frameDuration;
  p.serial = ++m_serial;
  m_picture = p;
  m_holding = true;
  m_changed.notify_all();
  return S_OK;
}

namespace {

// The bytes of a picture held by a media sample of either kind; `buffer`
// is unlocked and released by the caller.
HRESULT PictureBytes(IMediaSample* sample, IMFSample* mfSample, const BYTE** data, std::size_t* size,
                     IMFMediaBuffer** buffer) {
  *data = nullptr;
  *size = 0;
  *buffer = nullptr;
  // Media samples from a pin give their memory directly, so `buffer` stays null and ReleaseBytes
  // has nothing to do for them.
  if (sample) {
    BYTE* bytes = nullptr;
    const HRESULT hr = sample->GetPointer(&bytes);
    *data = bytes;
    *size = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
    return hr;
  }
  // If the lock fails after this succeeded, `buffer` is set while `data` is null. ReleaseBytes
  // uses that to release the buffer without unlocking it.
  HRESULT hr = mfSample->ConvertToContiguousBuffer(buffer);
  BYTE* bytes = nullptr;
  DWORD length = 0;
  if (SUCCEEDED(hr)) hr = (*buffer)->Lock(&bytes, nullptr, &length);
  *data = bytes;
  *size = length;
  return hr;
}

void ReleaseBytes(IMFMediaBuffer* buffer, const BYTE* data) {
  if (!buffer) return;
  if (data) buffer->Unlock();
  buffer->Release();
}

// The part of `whole` a normalized rectangle names.
RECT Part(const RECT& whole, const MFVideoNormalizedRect& r) {
  // Each edge is rounded on its own, so two rectangles with a common edge meet without a gap. For
  // a whole of 720 x 480, left 0.5 and right 1.0 give 360 to 720.
  const float w = float(whole.right - whole.left), h = float(whole.bottom - whole.top);
  return {whole.left + LONG(std::lround(r.left * w)), whole.top + LONG(std::lround(r.top * h)),
          whole.left + LONG(std::lround(r.right * w)), whole.top + LONG(std::lround(r.bottom * h))};
}

// A substream's picture as BGRA rows: an ARGB32 picture's own alpha, any
// other opaque.
bool SubstreamPixels(const VideoFrameFormat& format, bool alpha, const BYTE* data, std::size_t size,
                     CVideoFrameConverter* converter, std::vector<std::uint32_t>* pixels) {
  // A sample shorter than the format's image is refused before any row is read.
  if (!data || size < format.ImageBytes()) return false;
  const int width = format.PictureWidth(), height = format.PictureHeight();
  if (width <= 0 || height <= 0) return false;
  pixels->assign(std::size_t(width) * std::size_t(height), 0);
  if (format.layout == VideoPixelLayout::RGB32) {
    // RGB32 rows are copied as they are, because a conversion could lose the alpha byte. Other
    // layouts go through the converter.
    for (int y = 0; y < height; ++y) {
      const int row = format.picture.top + y;
      // A bottom-up image stores its last row first: with a height of 480, row 0 of the picture
      // lies at stored row 479.
      const std::size_t at = std::size_t(format.bottomUp ? format.height - 1 - row : row) * std::size_t(format.stride);
      const auto* line = reinterpret_cast<const std::uint32_t*>(data + at) + format.picture.left;
      std::memcpy(pixels->data() + std::size_t(y) * std::size_t(width), line, std::size_t(width) * 4);
    }
  } else if (!converter->Convert(format, data, size, format.picture, width, height,
                                 reinterpret_cast<std::uint8_t*>(pixels->data()), width * 4)) {
    return false;
  }
  if (!alpha || format.layout != VideoPixelLayout::RGB32)
    for (std::uint32_t& p : *pixels) p |= 0xFF000000u;
  return true;
}

}  // namespace

// Called from DrawLocked, so m_drawLock guards the image cache. The target is already set on the
// device.
HRESULT CEvrMixer::DrawLayer(IDirect3DDevice9* device, const RECT& composition, const Layer& layer) {
  std::unique_ptr<SubstreamImage>& image = m_substreamImages[layer.id];
  if (!image) image = std::make_unique<SubstreamImage>();
  // A picture shown again is drawn from the texture it was put in.
  if (image->serial != layer.picture.serial) {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    IMFMediaBuffer* buffer = nullptr;
    HRESULT hr = PictureBytes(layer.picture.sample, layer.picture.mfSample, &data, &size, &buffer);
    std::vector<std::uint32_t> pixels;
    if (SUCCEEDED(hr) && !SubstreamPixels(layer.format, layer.alpha, data, size, &image->converter, &pixels))
      hr = E_INVALIDARG;
    ReleaseBytes(buffer, data);
    if (FAILED(hr)) return hr;
    image->image.SetPixels(UINT(layer.format.PictureWidth()), UINT(layer.format.PictureHeight()), std::move(pixels));
    // Stored only after the pixels were taken, so a picture that failed is tried again the next
    // time. Serials aren't shared between streams, so a reused stream id can't match an old image.
    image->serial = layer.picture.serial;
  }
  return image->image.Draw(device, composition, layer.rect.left, layer.rect.top, layer.rect.right, layer.rect.bottom,
                           1.0f, D3DTEXF_LINEAR);
}

// The caller holds references to the picture and the layers. The sample's bytes stay locked until
// the drawing is done, whatever its result.
HRESULT CEvrMixer::Draw(const Picture& picture, bool field, bool bottom, IDirect3DSurface9* target,
                        const std::vector<Layer>& layers, const MFVideoNormalizedRect& referenceRect) {
  const BYTE* data = nullptr;
  std::size_t size = 0;
  IMFMediaBuffer* buffer = nullptr;
  HRESULT hr = PictureBytes(picture.sample, picture.mfSample, &data, &size, &buffer);
  VideoFrameFormat format;
  {
    // The format is copied so that m_lock is free during the drawing; deliveries, flushes and type
    // changes need not wait for the device.
    std::lock_guard guard(m_lock);
    format = m_format;
  }
  if (SUCCEEDED(hr)) {
    std::lock_guard guard(m_drawLock);
    hr = DrawLocked(format, data, size, field, bottom, target, layers, referenceRect);
  }
  ReleaseBytes(buffer, data);
  return hr;
}

// Draws from back to front: background, reference picture, substreams by z-order, then the bitmap.
// Each step runs only if the ones before it succeeded.
HRESULT CEvrMixer::DrawLocked(const VideoFrameFormat& format, const BYTE* data, std::size_t size, bool field,
                              bool bottom, IDirect3DSurface9* target, const std::vector<Layer>& layers,
                              const MFVideoNormalizedRect& referenceRect) {
  if (!data || size < format.ImageBytes()) return E_INVALIDARG;
  D3DSURFACE_DESC desc{};
  HRESULT hr = target->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  // GetDevice adds a reference. From here on the function has to run through to the Release at its
  // end, so later failures are carried in hr instead of returned.
  IDirect3DDevice9* device = nullptr;
  hr = target->GetDevice(&device);
  if (FAILED(hr)) return hr;
  const SIZE pictured = SurfaceSizeOf(format);
  // The streams are composed in the picture's own size; the reference
  // takes its rectangle of that.
  const RECT composition{0, 0, std::min<LONG>(LONG(desc.Width), pictured.cx),
                         std::min<LONG>(LONG(desc.Height), pictured.cy)};
  // With a 720 x 480 composition and a reference rectangle of 0, 0, 0.5, 1 the picture takes the
  // left 360 columns, and the background fills the rest.
  const RECT destination = Part(composition, referenceRect);
  // A surface larger than the picture shows the background around it.
  if (destination.left > 0 || destination.top > 0 || destination.right < LONG(desc.Width) ||
      destination.bottom < LONG(desc.Height))
    hr = device->ColorFill(target, nullptr, ToDeviceColor(m_background));
  const bool referenceShown = destination.right > destination.left && destination.bottom > destination.top;
  // The colour adjustment works on a copy, in the picture's own samples.
  if (SUCCEEDED(hr) && !IsIdentity(m_procAmp)) {
    m_adjusted.assign(data, data + format.ImageBytes());
    AdjustPictureColours(format, m_adjusted.data(), AdjustmentOf(m_procAmp));
    // From here `data` points into m_adjusted, not the sample. The copy is needed because the
    // sample's memory belongs to whoever delivered it; m_drawLock keeps the buffer from being
    // reused meanwhile.
    data = m_adjusted.data();
    size = m_adjusted.size();
  }
  // ExtractField describes the single field here. If it can't split this format it returns false
  // and the whole frame is drawn instead.
  VideoFrameFormat shown = format;
  if (SUCCEEDED(hr) && !referenceShown) {
    // Nothing of the reference to draw.
  } else if (SUCCEEDED(hr) && field && ExtractField(format, data, size, bottom, &m_fieldRows, &shown)) {
    // The field's lines, stretched back to the frame's height.
    hr = StretchPictureToSurface(shown, m_fieldRows.data(), m_fieldRows.size(), &m_scratch, target, destination);
  } else if (SUCCEEDED(hr)) {
    hr = StretchPictureToSurface(format, data, size, &m_scratch, target, destination);
  }
  if (SUCCEEDED(hr) && (m_bitmapSet || !layers.empty())) {
    // The substreams, then the bitmap over them, are drawn onto the
    // presenter's surface; the presenter's own target and viewport are put
    // back.
    IDirect3DSurface9* previous = nullptr;
    // SetRenderTarget resets the viewport to the whole of the new target, so the viewport has to
    // be saved along with the target.
    D3DVIEWPORT9 viewport{};
    device->GetRenderTarget(0, &previous);
    device->GetViewport(&viewport);
    hr = device->SetRenderTarget(0, target);
    for (const Layer& layer : layers)
      if (SUCCEEDED(hr)) hr = DrawLayer(device, composition, layer);
    if (SUCCEEDED(hr) && m_bitmapSet)
      hr = m_image.Draw(device, composition, m_bitmap.nrcDest.left, m_bitmap.nrcDest.top, m_bitmap.nrcDest.right,
                        m_bitmap.nrcDest.bottom, m_bitmap.fAlpha, m_bitmap.dwFilterMode);
    if (previous) {
      device->SetRenderTarget(0, previous);
      previous->Release();
    }
    // Comes after the target is put back, because setting the target would overwrite the viewport
    // again.
    device->SetViewport(&viewport);
  }
  device->Release();
  return hr;
}

// ------------------------------------------------------------ IMFVideoMixerBitmap

STDMETHODIMP CEvrMixer::SetAlphaBitmap(const MFVideoAlphaBitmap* bitmap) {
  // The parameters are checked and the pixels read before m_bitmap changes. The pixels are copied
  // into m_image, so drawing doesn't need the caller's DC or surface again.
  if (!bitmap) return E_POINTER;
  HRESULT hr = CheckBitmapParams(bitmap->params);
  if (FAILED(hr)) return hr;
  const DWORD flags = bitmap->params.dwFlags;
  // The whole bitmap is taken if no source rectangle is given; the EntireDDS flag wins over a
  // rectangle.
  const bool wholeSource = !(flags & MFVideoAlphaBitmap_SrcRect) || (flags & MFVideoAlphaBitmap_EntireDDS);
  std::lock_guard guard(m_drawLock);
  // Only a 32-bit DIB section with bits, or a 32-bit surface, is read.
  hr = bitmap->GetBitmapFromDC ? m_image.ReadFromDc(bitmap->bitmap.hdc, bitmap->params.rcSrc, wholeSource)
                               : m_image.ReadFromSurface(bitmap->bitmap.pDDS, bitmap->params.rcSrc, wholeSource);
  if (FAILED(hr)) return hr;
  MFVideoAlphaBitmapParams params{};
  // Defaults for fields the caller didn't flag: the whole composition, opaque, linear filtering.
  // They don't carry over from an earlier bitmap.
  params.nrcDest = {0.0f, 0.0f, 1.0f, 1.0f};
  params.fAlpha = 1.0f;
  params.dwFilterMode = D3DTEXF_LINEAR;
  params.rcSrc = bitmap->params.rcSrc;
  MergeBitmapParams(bitmap->params, &params);
  // MergeBitmapParams doesn't carry the source flags over, so they are added for
  // GetAlphaBitmapParameters to report.
  params.dwFlags |= flags & (MFVideoAlphaBitmap_SrcRect | MFVideoAlphaBitmap_EntireDDS);
  m_bitmap = params;
  m_image.SetColorKey((params.dwFlags & MFVideoAlphaBitmap_SrcColorKey) != 0, params.clrSrcKey);
  m_bitmapSet = true;
  return S_OK;
}

STDMETHODIMP CEvrMixer::ClearAlphaBitmap() {
  std::lock_guard guard(m_drawLock);
  // Only the flag changes. It stops the drawing and makes the parameter calls answer
  // MF_E_NOT_INITIALIZED until a bitmap is set again.
  m_bitmapSet = false;
  return S_OK;
}

STDMETHODIMP CEvrMixer::UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* params) {
  if (!params) return E_POINTER;
  HRESULT hr = CheckBitmapParams(*params);
  if (FAILED(hr)) return hr;
  std::lock_guard guard(m_drawLock);
  if (!m_bitmapSet) return MF_E_NOT_INITIALIZED;
  // The bitmap's pixels were taken when it was set: another part of it
  // would need the bitmap again.
  if (params->dwFlags & (MFVideoAlphaBitmap_SrcRect | MFVideoAlphaBitmap_EntireDDS)) return E_INVALIDARG;
  MergeBitmapParams(*params, &m_bitmap);
  // The key is set again on each update, since the merge may have changed it or turned it off.
  m_image.SetColorKey((m_bitmap.dwFlags & MFVideoAlphaBitmap_SrcColorKey) != 0, m_bitmap.clrSrcKey);
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* params) {
  if (!params) return E_POINTER;
  std::lock_guard guard(m_drawLock);
  if (!m_bitmapSet) return MF_E_NOT_INITIALIZED;
  *params = m_bitmap;
  return S_OK;
}

// ------------------------------------------------------------ IMFVideoProcessor

STDMETHODIMP CEvrMixer::GetAvailableVideoProcessorModes(UINT* count, GUID** modes) {
  if (!count || !modes) return E_POINTER;
  *count = 0;
  *modes = nullptr;
  {
    std::lock_guard guard(m_lock);
    if (!m_inputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  }
  // The list passes to the caller, who frees it with CoTaskMemFree.
  auto* list = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!list) return E_OUTOFMEMORY;
  list[0] = DXVA2_VideoProcBobDevice;
  *modes = list;
  *count = 1;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetVideoProcessorCaps(LPGUID mode, DXVA2_VideoProcessorCaps* caps) {
  if (!mode || !caps) return E_POINTER;
  if (*mode != DXVA2_VideoProcBobDevice) return E_INVALIDARG;
  *caps = {};
  caps->InputPool = D3DPOOL_DEFAULT;
  caps->DeinterlaceTechnology = DXVA2_DeinterlaceTech_BOBVerticalStretch;
  caps->ProcAmpControlCaps =
      DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast | DXVA2_ProcAmp_Hue | DXVA2_ProcAmp_Saturation;
  caps->VideoProcessorOperations = DXVA2_VideoProcess_YUV2RGB | DXVA2_VideoProcess_StretchX |
                                   DXVA2_VideoProcess_StretchY | DXVA2_VideoProcess_AlphaBlend;
  return S_OK;
}

STDMETHODIMP CEvrMixer::GetVideoProcessorMode(LPGUID mode) {
  if (!mode) return E_POINTER;
  *mode = DXVA2_VideoProcBobDevice;  // the only one
  return S_OK;
}

STDMETHODIMP CEvrMixer::SetVideoProcessorMode(LPGUID mode) {
  if (!mode) return E_POINTER;
  // There is nothing to store: the one mode is in force from the start, and any other is refused.
  return *mode == DXVA2_VideoProcBobDevice ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CEvrMixer::GetProcAmpRange(DWORD property, DXVA2_ValueRange* range) {
  if (!range) return E_POINTER;
  // Needs exactly one property bit; a combination matches no entry and ends in E_INVALIDARG.
  for (const ProcAmpRange& r : kProcAmpRanges) {
    if (r.property != property) continue;
    range->MinValue.ll = Fixed(r.minimum);
    range->MaxValue.ll = Fixed(r.maximum);
    range->DefaultValue.ll = Fixed(r.standard);
    range->StepSize.ll = Fixed(r.step);
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CEvrMixer::GetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) {
  if (!values) return E_POINTER;
  constexpr DWORD kAll =
      DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast | DXVA2_ProcAmp_Hue | DXVA2_ProcAmp_Saturation;
  if (flags & ~kAll) return E_INVALIDARG;
  std::lock_guard guard(m_drawLock);
  // Writes only the requested fields; the rest of the caller's structure is left as it was.
  for (const ProcAmpRange& r : kProcAmpRanges)
    if (flags & r.property) *Field(values, r.property) = *Field(&m_procAmp, r.property);
  return S_OK;
}

STDMETHODIMP CEvrMixer::SetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) {
  if (!values) return E_POINTER;
  constexpr DWORD kAll =
      DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast | DXVA2_ProcAmp_Hue | DXVA2_ProcAmp_Saturation;
  if (flags & ~kAll) return E_INVALIDARG;
  // All given values are checked before any is taken.
  for (const ProcAmpRange& r : kProcAmpRanges) {
    if (!(flags & r.property)) continue;
    // Compared in fixed point with both limits included: a contrast of 10.0 is 655360 and is
    // accepted, 655361 is not.
    const LONG value = Field(values, r.property)->ll;
    if (value < Fixed(r.minimum) || value > Fixed(r.maximum)) return E_INVALIDARG;
  }
  std::lock_guard guard(m_drawLock);
  for (const ProcAmpRange& r : kProcAmpRanges)
    if (flags & r.property) *Field(&m_procAmp, r.property) = *Field(values, r.property);
  return S_OK;
}

// No noise or detail filters.
STDMETHODIMP CEvrMixer::GetFilteringRange(DWORD, DXVA2_ValueRange* range) {
  if (!range) return E_POINTER;
  return E_NOTIMPL;
}

STDMETHODIMP CEvrMixer::GetFilteringValue(DWORD, DXVA2_Fixed32* value) {
  if (!value) return E_POINTER;
  return E_NOTIMPL;
}

STDMETHODIMP CEvrMixer::SetFilteringValue(DWORD, DXVA2_Fixed32* value) {
  if (!value) return E_POINTER;
  return E_NOTIMPL;
}

STDMETHODIMP CEvrMixer::GetBackgroundColor(COLORREF* color) {
  if (!color) return E_POINTER;
  std::lock_guard guard(m_drawLock);
  *color = m_background;
  return S_OK;
}

STDMETHODIMP CEvrMixer::SetBackgroundColor(COLORREF color) {
  std::lock_guard guard(m_drawLock);
  m_background = color;
  return S_OK;
}

// Works in three steps: take references to what is due under m_lock, draw without it, then take
// the lock again to use the picture up. An interlaced picture takes two calls, one for each field.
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
  std::vector<Layer> layers;
  MFVideoNormalizedRect referenceRect{};
  {
    std::lock_guard guard(m_lock);
    if (!m_outputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (!m_holding) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    // The copy gets references of its own, so a flush may drop m_picture during the drawing
    // without freeing the samples in use.
    picture = m_picture;
    if (picture.sample) picture.sample->AddRef();
    if (picture.mfSample) picture.mfSample->AddRef();
    // With the top field first, the first call has fieldsShown 0 and draws the top field, and the
    // second has 1 and draws the bottom. With the bottom field first it is the other way round.
    bob = m_interlaced;
    // The first field shown is the one the type names first.
    bottom = bob && ((picture.fieldsShown == 0) != m_topFirst);
    layers = LayersFor(picture);
    referenceRect = m_referenceRect;
  }
  IMFMediaBuffer* buffer = nullptr;
  IDirect3DSurface9* surface = nullptr;
  HRESULT hr = out->GetBufferByIndex(0, &buffer);
  // The presenter's sample has to wrap a Direct3D surface. If it doesn't, the call fails and the
  // picture is used up all the same.
  if (SUCCEEDED(hr)) hr = MFGetService(buffer, MR_BUFFER_SERVICE, IID_PPV_ARGS(&surface));
  if (buffer) buffer->Release();
  if (SUCCEEDED(hr)) hr = Draw(picture, bob, bottom, surface, layers, referenceRect);
  for (Layer& layer : layers) Free(&layer.picture);
  if (surface) surface->Release();
  {
    // The picture is used up (a failure included, so that the stream moves
    // on), unless a flush took it meanwhile.
    std::lock_guard guard(m_lock);
    // The serial shows whether the slot still holds the picture drawn; after a flush it may be
    // empty or hold a newer one, which must stay. A successful first field keeps the slot taken,
    // so Deliver goes on waiting until the second field is out.
    if (m_holding && m_picture.serial == picture.serial) {
      if (bob && SUCCEEDED(hr) && m_picture.fieldsShown == 0)
        m_picture.fieldsShown = 1;
      else
        DropPicture();
    }
  }
  if (SUCCEEDED(hr)) {
    // Times come from the local copy, whose fieldsShown still tells which field was drawn. A
    // picture at 0 lasting 333667 gives a field at 0 for 166833 and one at 166833 for 166834, so
    // the halves add up to the whole.
    LONGLONG start = picture.start, duration = picture.duration;
    if (bob) {
      duration = picture.duration / 2;
      if (picture.fieldsShown == 1) {
        start += duration;
        duration = picture.duration - duration;
      }
    }
    // For an untimed picture the sample's time is left alone, and a duration of zero isn't written
    // either.
    if (picture.timed) out->SetSampleTime(start);
    if (duration > 0) out->SetSampleDuration(duration);
  }
  // Gives back the references taken at the start, on success and failure alike; the slot's own
  // were released by DropPicture or stay for the second field.
  if (picture.sample) picture.sample->Release();
  if (picture.mfSample) picture.mfSample->Release();
  return hr;
}

}  // namespace qmv::platform::dshow
