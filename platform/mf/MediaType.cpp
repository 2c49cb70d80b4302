// Media types: attribute stores with the type's comparisons, and their
// DirectShow representations (VIDEOINFOHEADER and VIDEOINFOHEADER2 format
// blocks) in both directions, colour information included.
#include <cstring>
#include <new>
#include <numeric>

#include "platform/com/ComObject.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/mf/Attributes.h"
#include "platform/mf/mfapi.h"

// The DirectShow media type as a representation of its own.
DEFINE_GUID(AM_MEDIA_TYPE_REPRESENTATION, 0xE2E42AD2, 0x132C, 0x491E, 0xA2, 0x68, 0x3C, 0x7C, 0x2D, 0xCA, 0x18, 0x1F);

namespace qmv::platform::mf {

namespace {

// Pairs the two GUIDs of one RGB format. The tables are needed because the two APIs name these
// formats by different GUIDs, while other subtypes pass through unchanged.
struct RgbSubtype {
  const GUID* directShow;
  const GUID* mediaFoundation;
  WORD bits;
};
const RgbSubtype kRgbSubtypes[] = {
    {&MEDIASUBTYPE_RGB32, &MFVideoFormat_RGB32, 32}, {&MEDIASUBTYPE_ARGB32, &MFVideoFormat_ARGB32, 32},
    {&MEDIASUBTYPE_RGB24, &MFVideoFormat_RGB24, 24}, {&MEDIASUBTYPE_RGB565, &MFVideoFormat_RGB565, 16},
    {&MEDIASUBTYPE_RGB555, &MFVideoFormat_RGB555, 16},
};

// Bits per pixel of the formats the video path carries (0 = unknown).
WORD BitsOf(const GUID& subtype) {
  for (const auto& rgb : kRgbSubtypes)
    if (subtype == *rgb.mediaFoundation) return rgb.bits;
  // The remaining formats are told apart by the first GUID field, which carries the FOURCC or the
  // D3DFORMAT number. Planar formats give an average: NV12 has 8 bits of luma and 4 of shared
  // chroma per pixel, so 12, and P010 doubles that to 24.
  switch (subtype.Data1) {
    case MAKEFOURCC('N', 'V', '1', '2'):
    case MAKEFOURCC('Y', 'V', '1', '2'):
    case MAKEFOURCC('I', '4', '2', '0'):
    case MAKEFOURCC('I', 'Y', 'U', 'V'): return 12;
    case MAKEFOURCC('P', '0', '1', '0'):
    case MAKEFOURCC('P', '0', '1', '6'): return 24;
    case MAKEFOURCC('Y', 'U', 'Y', '2'):
    case MAKEFOURCC('U', 'Y', 'V', 'Y'): return 16;
    case MAKEFOURCC('A', 'Y', 'U', 'V'):
    case 31: return 32;  // D3DFMT_A2R10G10B10
    default: return 0;
  }
}

// A2R10G10B10 counts as RGB here although it has no entry in the table, so it keeps its GUID when
// a representation is built.
bool IsRgb(const GUID& subtype) {
  for (const auto& rgb : kRgbSubtypes)
    if (subtype == *rgb.mediaFoundation) return true;
  return subtype == MFVideoFormat_A2R10G10B10;
}

// The colour fields of VIDEOINFOHEADER2's control flags (above the
// AMCONTROL_ bits): chroma siting, nominal range, matrix, lighting,
// primaries, transfer function.
struct ColourField {
  // `key` is the attribute, `shift` the lowest bit of the field and `bits` its width.
  const GUID* key;
  unsigned shift;
  unsigned bits;
};
// The fields follow one another without gaps from bit 8 to bit 31. Primaries of 2 become 2 << 22 =
// 0x800000, and (0x800000 >> 22) & 31 gives 2 again. Both directions of the conversion use this
// table, so a change here applies to both.
const ColourField kColourFields[] = {
    {&MF_MT_VIDEO_CHROMA_SITING, 8, 4}, {&MF_MT_VIDEO_NOMINAL_RANGE, 12, 3}, {&MF_MT_YUV_MATRIX, 15, 3},
    {&MF_MT_VIDEO_LIGHTING, 18, 4},     {&MF_MT_VIDEO_PRIMARIES, 22, 5},     {&MF_MT_TRANSFER_FUNCTION, 27, 5},
};

UINT32 Gcd(UINT32 a, UINT32 b) { return std::gcd(a, b); }

// Keeps the whole type as attributes in m_store; the type-specific methods compute their answers
// from those on each call. Nothing is cached, so a changed attribute shows at once.
class CMediaType final : public ComObject<IMFVideoMediaType> {
 public:
  QMV_MF_FORWARD_ATTRIBUTES(m_store)

  STDMETHODIMP GetMajorType(GUID* major) override {
    if (!major) return E_POINTER;
    return m_store.GetGUID(MF_MT_MAJOR_TYPE, major);
  }

  STDMETHODIMP IsCompressedFormat(BOOL* compressed) override {
    if (!compressed) return E_POINTER;
    UINT32 value = 0;
    // An explicit flag decides, whatever the other attributes say.
    if (SUCCEEDED(m_store.GetUINT32(MF_MT_COMPRESSED, &value))) {
      *compressed = value != 0;
    } else {
      // Without the explicit flag, a type whose samples do not all stand
      // alone is a compressed one.
      value = 0;
      // The result is not checked: a missing attribute leaves 0, and the type then counts as
      // compressed.
      m_store.GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &value);
      *compressed = value == 0;
    }
    return S_OK;
  }

  // Sets one flag for each aspect that agrees and returns S_OK when the four are all set, S_FALSE
  // otherwise. S_FALSE is a success code, so SUCCEEDED does not tell equal from different.
  STDMETHODIMP IsEqual(IMFMediaType* other, DWORD* flags) override {
    if (!other || !flags) return E_INVALIDARG;
    *flags = 0;
    GUID ours{}, theirs{};
    const bool ourMajor = SUCCEEDED(GetGUID(MF_MT_MAJOR_TYPE, &ours));
    const bool theirMajor = SUCCEEDED(other->GetGUID(MF_MT_MAJOR_TYPE, &theirs));
    // A major type must be present on both sides to agree, while two missing subtypes count as
    // agreeing below.
    if (ourMajor && theirMajor && ours == theirs) *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
    const bool ourSub = SUCCEEDED(GetGUID(MF_MT_SUBTYPE, &ours));
    const bool theirSub = SUCCEEDED(other->GetGUID(MF_MT_SUBTYPE, &theirs));
    // The GUIDs are compared only when both calls succeeded, because after a failure `ours` and
    // `theirs` still hold the major types.
    if (ourSub == theirSub && (!ourSub || ours == theirs)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
    if (SameItems(other, false)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
    if (SameItems(other, true)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    constexpr DWORD kAll = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                           MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    return *flags == kAll ? S_OK : S_FALSE;
  }

  STDMETHODIMP GetRepresentation(GUID representation, LPVOID* out) override;
  // Counterpart of GetRepresentation: frees the format block before the structure that points to
  // it. The three representations share one layout, so the GUID is checked but does not change the
  // work. A null block is accepted.
  STDMETHODIMP FreeRepresentation(GUID representation, LPVOID block) override {
    if (representation != FORMAT_VideoInfo && representation != FORMAT_VideoInfo2 &&
        representation != AM_MEDIA_TYPE_REPRESENTATION)
      return MF_E_UNSUPPORTED_REPRESENTATION;
    auto* type = static_cast<AM_MEDIA_TYPE*>(block);
    if (type) {
      CoTaskMemFree(type->pbFormat);
      if (type->pUnk) type->pUnk->Release();
      CoTaskMemFree(type);
    }
    return S_OK;
  }

  // The old MFVIDEOFORMAT view is not kept; callers ask for representations.
  STDMETHODIMP_(const MFVIDEOFORMAT*) GetVideoFormat() override { return nullptr; }
  STDMETHODIMP GetVideoRepresentation(GUID representation, LPVOID* out, LONG) override {
    return GetRepresentation(representation, out);
  }

 protected:
  // IMFMediaType and IMFAttributes are bases of IMFVideoMediaType and not in the template's own
  // list, so they are answered here.
  void* Find(REFIID riid) override {
    if (riid == __uuidof(IMFMediaType)) return static_cast<IMFMediaType*>(this);
    if (riid == __uuidof(IMFAttributes)) return static_cast<IMFAttributes*>(this);
    return ComObject::Find(riid);
  }

 private:
  // All items but the user data agree (format data), or the user data
  // agrees (both without is agreement).
  bool SameItems(IMFMediaType* other, bool userData) {
    if (userData) {
      PROPVARIANT a, b;
      PropVariantInit(&a);
      PropVariantInit(&b);
      // GetItem returns copies, and both are cleared below. Clearing a variable that stayed
      // VT_EMPTY does nothing.
      const bool hasA = SUCCEEDED(GetItem(MF_MT_USER_DATA, &a));
      const bool hasB = SUCCEEDED(other->GetItem(MF_MT_USER_DATA, &b));
      const bool same = hasA == hasB && (!hasA || PropVariantsEqual(a, b));
      PropVariantClear(&a);
      PropVariantClear(&b);
      return same;
    }
    IMFAttributes* ours = nullptr;
    IMFAttributes* theirs = nullptr;
    bool same = false;
    // Works on two temporary stores so that the user data can be left out without touching either
    // type. An allocation or copy that fails makes the answer false, not an error.
    if (SUCCEEDED(MFCreateAttributes(&ours, 0)) && SUCCEEDED(MFCreateAttributes(&theirs, 0)) &&
        SUCCEEDED(CopyAllItems(ours)) && SUCCEEDED(other->CopyAllItems(theirs))) {
      ours->DeleteItem(MF_MT_USER_DATA);
      theirs->DeleteItem(MF_MT_USER_DATA);
      BOOL equal = FALSE;
      same = SUCCEEDED(ours->Compare(theirs, MF_ATTRIBUTES_MATCH_ALL_ITEMS, &equal)) && equal;
    }
    if (ours) ours->Release();
    if (theirs) theirs->Release();
    return same;
  }

  AttributeStore m_store;
};

// Fills a VIDEOINFOHEADER2 from the attributes whatever was asked for, then narrows it if the
// older header is wanted. The caller gives the result back through FreeRepresentation. A video
// major type and a subtype are required; other attributes have fallbacks.
STDMETHODIMP CMediaType::GetRepresentation(GUID representation, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  GUID format = representation;
  // The general representation is delivered with the richer of the two headers.
  if (representation == AM_MEDIA_TYPE_REPRESENTATION) format = FORMAT_VideoInfo2;
  if (format != FORMAT_VideoInfo && format != FORMAT_VideoInfo2) return MF_E_UNSUPPORTED_REPRESENTATION;
  GUID major{}, subtype{};
  if (FAILED(GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video) return MF_E_INVALIDMEDIATYPE;
  if (FAILED(GetGUID(MF_MT_SUBTYPE, &subtype))) return MF_E_INVALIDMEDIATYPE;
  UINT32 width = 0, height = 0;
  // The frame size is optional: width and height start at 0 and the result is not checked.
  MFGetAttributeSize(this, MF_MT_FRAME_SIZE, &width, &height);

  VIDEOINFOHEADER2 vih{};
  vih.rcSource = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  vih.rcTarget = vih.rcSource;
  vih.dwBitRate = MFGetAttributeUINT32(this, MF_MT_AVG_BITRATE, 0);
  UINT32 num = 0, den = 0;
  UINT64 average = 0;
  // A rate with numerator 0 has no frame duration, so AvgTimePerFrame stays 0. A rate of 25/1
  // gives 400,000 units of 100 ns.
  if (SUCCEEDED(MFGetAttributeRatio(this, MF_MT_FRAME_RATE, &num, &den)) && num &&
      SUCCEEDED(MFFrameRateToAverageTimePerFrame(num, den, &average)))
    vih.AvgTimePerFrame = static_cast<REFERENCE_TIME>(average);
  // Progressive content, also the default for a missing attribute, keeps the flags at 0.
  // Lower-field-first is expressed by the absence of AMINTERLACE_Field1First.
  switch (MFGetAttributeUINT32(this, MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)) {
    case MFVideoInterlace_FieldInterleavedUpperFirst:
      vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First | AMINTERLACE_DisplayModeBobOrWeave;
      break;
    case MFVideoInterlace_FieldInterleavedLowerFirst:
      vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;
      break;
    case MFVideoInterlace_FieldSingleUpper:
      vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_1FieldPerSample | AMINTERLACE_Field1First;
      break;
    case MFVideoInterlace_FieldSingleLower:
      vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_1FieldPerSample;
      break;
    case MFVideoInterlace_MixedInterlaceOrProgressive:
      vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First | AMINTERLACE_DisplayModeBobOrWeave |
                             AMINTERLACE_FieldPatBothIrregular;
      break;
    default: break;
  }
  UINT32 parX = 1, parY = 1;
  // A missing ratio or one with a zero part falls back to square pixels.
  if (FAILED(MFGetAttributeRatio(this, MF_MT_PIXEL_ASPECT_RATIO, &parX, &parY)) || !parX || !parY) parX = parY = 1;
  // DirectShow wants the shape of the picture, not of the pixel. For 720x576 with pixels of 64:45
  // this gives 46080:25920, which the divisor 2880 reduces to 16:9.
  UINT32 arX = parX * width, arY = parY * height;
  // The divisor is 0 when both sides are 0, as without a frame size; the test avoids dividing by
  // it.
  if (const UINT32 g = Gcd(arX, arY)) {
    arX /= g;
    arY /= g;
  }
  vih.dwPictAspectRatioX = arX;
  vih.dwPictAspectRatioY = arY;
  DWORD control = 0;
  for (const auto& field : kColourFields) {
    UINT32 value = 0;
    // The mask keeps a value inside its field: 9 in a 3-bit field is cut to 1 instead of spilling
    // into the next one.
    if (SUCCEEDED(GetUINT32(*field.key, &value))) control |= (value & ((1u << field.bits) - 1)) << field.shift;
  }
  // The two marker bits tell a reader that the upper bits hold colour information. If the fields
  // are all zero the flags stay 0.
  if (control) vih.dwControlFlags = control | AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT;

  BITMAPINFOHEADER& bmi = vih.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = static_cast<LONG>(width);
  bmi.biHeight = static_cast<LONG>(height);
  bmi.biPlanes = 1;
  bmi.biBitCount = BitsOf(subtype);
  const bool rgb = IsRgb(subtype);
  // For the formats other than RGB, the first GUID field is the FOURCC that biCompression expects.
  bmi.biCompression = rgb ? BI_RGB : subtype.Data1;
  if (rgb) {
    // A positive default stride is a top-down picture.
    UINT32 stride = 0;
    // The attribute is stored unsigned but means a signed number, hence the cast before the sign
    // test. BITMAPINFOHEADER marks a top-down picture by a negative height.
    if (SUCCEEDED(GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)) && static_cast<INT32>(stride) > 0)
      bmi.biHeight = -bmi.biHeight;
  }
  // An explicit sample size wins over the computed one. For NV12 at 1920x1080 the fallback is 1920
  // * 1080 * 12 / 8 = 3,110,400; an unknown subtype has 0 bits and gives 0.
  bmi.biSizeImage = MFGetAttributeUINT32(this, MF_MT_SAMPLE_SIZE, width * height * bmi.biBitCount / 8);

  const ULONG formatSize = format == FORMAT_VideoInfo ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(formatSize));
  // Both allocations are tried before the check. CoTaskMemFree accepts null, so one path covers
  // either failure.
  if (!type || !block) {
    CoTaskMemFree(type);
    CoTaskMemFree(block);
    return E_OUTOFMEMORY;
  }
  // Leaves pUnk null, which FreeRepresentation tests before releasing.
  std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
  GUID directShowSubtype = subtype;
  for (const auto& entry : kRgbSubtypes)
    if (subtype == *entry.mediaFoundation) directShowSubtype = *entry.directShow;
  type->majortype = MEDIATYPE_Video;
  type->subtype = directShowSubtype;
  type->bFixedSizeSamples = MFGetAttributeUINT32(this, MF_MT_FIXED_SIZE_SAMPLES, TRUE);
  // The attribute and the DirectShow flag have opposite senses. If the attribute is missing, the
  // samples are taken as independent.
  type->bTemporalCompression = !MFGetAttributeUINT32(this, MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  type->lSampleSize = bmi.biSizeImage;
  type->formattype = format;
  type->cbFormat = formatSize;
  type->pbFormat = block;
  // The older header has no room for interlacing, aspect ratio or colour, so those are dropped
  // here.
  if (format == FORMAT_VideoInfo) {
    VIDEOINFOHEADER old{};
    old.rcSource = vih.rcSource;
    old.rcTarget = vih.rcTarget;
    old.dwBitRate = vih.dwBitRate;
    old.AvgTimePerFrame = vih.AvgTimePerFrame;
    old.bmiHeader = vih.bmiHeader;
    std::memcpy(block, &old, sizeof old);
  } else {
    std::memcpy(block, &vih, sizeof vih);
  }
  *out = type;
  return S_OK;
}

}  // namespace

// Outside the unnamed namespace, so it can be called from other source files without exposing
// CMediaType.
HRESULT NewMediaType(IMFMediaType** type) {
  *type = new (std::nothrow) CMediaType();
  return *type ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qmv::platform::mf

extern "C" HRESULT WINAPI MFCreateMediaType(IMFMediaType** ppMFType) {
  if (!ppMFType) return E_POINTER;
  return qmv::platform::mf::NewMediaType(ppMFType);
}

// Builds the type through the plain interface and then queries for the video one. The output stays
// null if an earlier step fails.
extern "C" HRESULT WINAPI MFCreateVideoMediaTypeFromSubtype(const GUID* pAMSubtype,
                                                            IMFVideoMediaType** ppIVideoMediaType) {
  if (!pAMSubtype || !ppIVideoMediaType) return E_POINTER;
  *ppIVideoMediaType = nullptr;
  IMFMediaType* type = nullptr;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, *pAMSubtype);
  if (SUCCEEDED(hr)) hr = type->QueryInterface(IID_PPV_ARGS(ppIVideoMediaType));
  // Drops the creation reference. On success the queried pointer keeps the object alive; on
  // failure this destroys it.
  type->Release();
  return hr;
}

// The reverse of GetRepresentation. Input checks come before the first write, so a refused format
// leaves pMFType as it was. Once accepted, its previous attributes are deleted and replaced.
extern "C" HRESULT WINAPI MFInitMediaTypeFromAMMediaType(IMFMediaType* pMFType, const AM_MEDIA_TYPE* pAMType) {
  using namespace qmv::platform::mf;
  if (!pMFType || !pAMType) return E_POINTER;
  if (pAMType->majortype != MEDIATYPE_Video) return MF_E_INVALIDMEDIATYPE;
  const VIDEOINFOHEADER2* vih2 = nullptr;
  const VIDEOINFOHEADER* vih = nullptr;
  // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so it can be read as one. The size is
  // checked before the cast, as the block must cover the whole header. After this chain exactly
  // one of vih2 and vih is set.
  if ((pAMType->formattype == FORMAT_VideoInfo2 || pAMType->formattype == FORMAT_MPEG2Video) &&
      pAMType->cbFormat >= sizeof(VIDEOINFOHEADER2) && pAMType->pbFormat)
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(pAMType->pbFormat);
  else if (pAMType->formattype == FORMAT_VideoInfo && pAMType->cbFormat >= sizeof(VIDEOINFOHEADER) &&
           pAMType->pbFormat)
    vih = reinterpret_cast<const VIDEOINFOHEADER*>(pAMType->pbFormat);
  else
    return MF_E_INVALIDMEDIATYPE;
  const BITMAPINFOHEADER& bmi = vih2 ? vih2->bmiHeader : vih->bmiHeader;
  const RECT& source = vih2 ? vih2->rcSource : vih->rcSource;
  const REFERENCE_TIME average = vih2 ? vih2->AvgTimePerFrame : vih->AvgTimePerFrame;
  if (bmi.biWidth <= 0 || bmi.biHeight == 0) return MF_E_INVALIDMEDIATYPE;
  const UINT32 width = static_cast<UINT32>(bmi.biWidth);
  // The sign of biHeight tells the row order, not the size; it is looked at again for the stride.
  const UINT32 height = static_cast<UINT32>(bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight);

  GUID subtype = pAMType->subtype;
  bool rgb = false;
  // `rgb` records that the subtype came from the table, which selects the stride rule further
  // down.
  for (const auto& entry : kRgbSubtypes) {
    if (subtype == *entry.directShow) {
      subtype = *entry.mediaFoundation;
      rgb = true;
    }
  }
  HRESULT hr = pMFType->DeleteAllItems();
  if (SUCCEEDED(hr)) hr = pMFType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = pMFType->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = MFSetAttributeSize(pMFType, MF_MT_FRAME_SIZE, width, height);
  // The major type, subtype and frame size are mandatory. The attributes set after this are extras
  // whose results are not checked.
  if (FAILED(hr)) return hr;
  pMFType->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, pAMType->bFixedSizeSamples ? 1 : 0);
  pMFType->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, pAMType->bTemporalCompression ? 0 : 1);
  // A size of 0 means that none was given, so the attribute is left out.
  if (pAMType->lSampleSize) pMFType->SetUINT32(MF_MT_SAMPLE_SIZE, pAMType->lSampleSize);
  pMFType->SetGUID(MF_MT_AM_FORMAT_TYPE, pAMType->formattype);
  // The header's own bit count wins; the table fills in when the header leaves it at 0.
  const WORD bits = bmi.biBitCount ? bmi.biBitCount : BitsOf(subtype);
  if (rgb) {
    // Bottom-up pictures (positive height) run with a negative stride.
    const INT32 stride = static_cast<INT32>(width * bits / 8);
    // A 1920-pixel RGB32 row is 1920 * 32 / 8 = 7680 bytes, stored as -7680 for a bottom-up
    // picture. The cast keeps the bit pattern, which GetRepresentation reads back as signed.
    pMFType->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(bmi.biHeight > 0 ? -stride : stride));
  } else if (subtype.Data1 == MAKEFOURCC('P', '0', '1', '0') || subtype.Data1 == MAKEFOURCC('P', '0', '1', '6')) {
    // P010 and P016 hold each luma sample in two bytes, so a row of 1920 takes 3840.
    pMFType->SetUINT32(MF_MT_DEFAULT_STRIDE, width * 2);
  } else if (subtype.Data1 == MAKEFOURCC('Y', 'U', 'Y', '2') || subtype.Data1 == MAKEFOURCC('U', 'Y', 'V', 'Y')) {
    // Packed 4:2:2 averages two bytes per pixel.
    pMFType->SetUINT32(MF_MT_DEFAULT_STRIDE, width * 2);
  } else if (bits) {
    pMFType->SetUINT32(MF_MT_DEFAULT_STRIDE, width);
  }
  // A duration of 0 means the rate is unknown, and no frame rate is set. 400,000 units become 25
  // frames a second.
  if (average > 0) {
    UINT32 num = 0, den = 0;
    if (SUCCEEDED(MFAverageTimePerFrameToFrameRate(static_cast<UINT64>(average), &num, &den)))
      MFSetAttributeRatio(pMFType, MF_MT_FRAME_RATE, num, den);
  }
  const DWORD bitRate = vih2 ? vih2->dwBitRate : vih->dwBitRate;
  if (bitRate) pMFType->SetUINT32(MF_MT_AVG_BITRATE, bitRate);
  // An aperture is written only when the source rectangle is non-empty and differs from the full
  // frame. A 1920x1088 frame with a source of 1920x1080 gets one; an empty rectangle is read as
  // the whole picture.
  if (source.right > source.left && source.bottom > source.top &&
      (source.left != 0 || source.top != 0 || source.right != static_cast<LONG>(width) ||
       source.bottom != static_cast<LONG>(height))) {
    MFVideoArea area{};
    area.OffsetX.value = static_cast<short>(source.left);
    area.OffsetY.value = static_cast<short>(source.top);
    area.Area = {source.right - source.left, source.bottom - source.top};
    pMFType->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof area);
  }

  UINT32 interlace = MFVideoInterlace_Progressive;
  UINT32 parX = 1, parY = 1;
  if (vih2) {
    const DWORD flags = vih2->dwInterlaceFlags;
    if (flags & AMINTERLACE_IsInterlaced) {
      // Single fields are tested first, then the irregular pattern, and what remains is
      // interleaved fields. This mirrors the flags written by GetRepresentation, so its interlace
      // modes survive a round trip.
      if (flags & AMINTERLACE_1FieldPerSample)
        interlace = (flags & AMINTERLACE_Field1First) ? MFVideoInterlace_FieldSingleUpper
                                                      : MFVideoInterlace_FieldSingleLower;
      else if ((flags & AMINTERLACE_FieldPatternMask) == AMINTERLACE_FieldPatBothIrregular)
        interlace = MFVideoInterlace_MixedInterlaceOrProgressive;
      else
        interlace = (flags & AMINTERLACE_Field1First) ? MFVideoInterlace_FieldInterleavedUpperFirst
                                                      : MFVideoInterlace_FieldInterleavedLowerFirst;
    }
    // Picture aspect X:Y over a width:height frame gives the pixel's shape.
    if (vih2->dwPictAspectRatioX && vih2->dwPictAspectRatioY) {
      // A picture of 16:9 on 720x576 gives 16 * 576 = 9216 and 9 * 720 = 6480; divided by 144 that
      // is 64:45. The products are 64-bit because the header's values can be large, and neither is
      // 0 here, so the divisor is not 0.
      const UINT64 x = static_cast<UINT64>(vih2->dwPictAspectRatioX) * height;
      const UINT64 y = static_cast<UINT64>(vih2->dwPictAspectRatioY) * width;
      const UINT64 g = std::gcd(x, y);
      parX = static_cast<UINT32>(x / g);
      parY = static_cast<UINT32>(y / g);
    }
    // Both marker bits must be set, otherwise the upper bits are not colour information and are
    // ignored.
    if ((vih2->dwControlFlags & (AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT)) ==
        (AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT)) {
      for (const auto& field : kColourFields) {
        const UINT32 value = (vih2->dwControlFlags >> field.shift) & ((1u << field.bits) - 1);
        // Zero stands for unknown in these fields, so the attribute stays absent.
        if (value) pMFType->SetUINT32(*field.key, value);
      }
    }
  }
  pMFType->SetUINT32(MF_MT_INTERLACE_MODE, interlace);
  // Written in each case: a VIDEOINFOHEADER, or a header without a picture aspect, yields square
  // pixels of 1:1.
  MFSetAttributeRatio(pMFType, MF_MT_PIXEL_ASPECT_RATIO, parX, parY);
  return S_OK;
}
