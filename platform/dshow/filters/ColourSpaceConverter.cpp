/*
 * Turns uncompressed RGB pictures of 32, 24 or 16 bits into 32- or 24-bit ones, taking each pixel
 * through a B, G, R triple. Negotiation rests on a table of accepted inputs, a table of offered
 * outputs and one header check that comes before a format's fields are used. Output types are
 * built from the connected input type, buffers are sized from the agreed output type, and the copy
 * reads both current types again for each sample, so no picture state is kept between samples.
 */
#include "platform/dshow/filters/ColourSpaceConverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dshow/amvideo.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace qmv::platform::dshow {

namespace {

struct RgbLayout {
  const GUID* subtype;
  WORD bits;
};
// Subtype and bit count are matched as a pair: 5:6:5 and 5:5:5 share 16 bits, and only the subtype
// tells them apart.
constexpr RgbLayout kInputs[] = {
    {&MEDIASUBTYPE_RGB32, 32}, {&MEDIASUBTYPE_RGB24, 24}, {&MEDIASUBTYPE_RGB565, 16}, {&MEDIASUBTYPE_RGB555, 16}};
// Offered in this order: the first is what renderers take most readily.
constexpr RgbLayout kOutputs[] = {{&MEDIASUBTYPE_RGB32, 32}, {&MEDIASUBTYPE_RGB24, 24}};

// Null when the type is not video, its block is too short or the picture has no size. A negative
// height passes, as it marks a top-down picture, so callers count rows by its absolute value. The
// result points into the media type's own block and is good only while that block lives.
const VIDEOINFOHEADER* Header(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) ||
      !mt.pbFormat)
    return nullptr;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  if (vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biHeight == 0) return nullptr;
  return vih;
}

const RgbLayout* Find(const GUID& subtype, const RgbLayout* table, std::size_t count, WORD bits) {
  for (std::size_t i = 0; i < count; ++i)
    if (*table[i].subtype == subtype && table[i].bits == bits) return &table[i];
  return nullptr;
}

// Bytes from one row of a DIB to the next: whole DWORDs.
std::size_t Stride(LONG width, WORD bits) { return (std::size_t(width) * bits + 31) / 32 * 4; }

// One pixel as B, G, R.
void ReadPixel(const BYTE* row, LONG x, const GUID& subtype, BYTE* bgr) {
  // Both layouts begin a pixel with B, G, R; only the step differs, 4 bytes or 3.
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24) {
    const BYTE* p = row + std::size_t(x) * (subtype == MEDIASUBTYPE_RGB32 ? 4 : 3);
    bgr[0] = p[0];
    bgr[1] = p[1];
    bgr[2] = p[2];
    return;
  }
  // Put together from two bytes, low one first, so neither row alignment nor the host's byte order
  // matters.
  const unsigned v = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
  // 5 or 6 bits widened by repeating their high bits.
  auto widen = [](unsigned value, int bits) { return BYTE(value << (8 - bits) | value >> (2 * bits - 8)); };
  // A 5-bit 16 becomes 16 << 3 | 16 >> 2 = 132 and a 6-bit 32 becomes 32 << 2 | 32 >> 4 = 130;
  // full scale gives 255 for both widths.
  if (subtype == MEDIASUBTYPE_RGB565) {
    bgr[0] = widen(v & 0x1F, 5);
    bgr[1] = widen(v >> 5 & 0x3F, 6);
    bgr[2] = widen(v >> 11 & 0x1F, 5);
  } else {
    bgr[0] = widen(v & 0x1F, 5);
    bgr[1] = widen(v >> 5 & 0x1F, 5);
    bgr[2] = widen(v >> 10 & 0x1F, 5);
  }
}

}  // namespace

CUnknown* WINAPI CColourSpaceConverter::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CColourSpaceConverter(unk);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CColourSpaceConverter::CColourSpaceConverter(LPUNKNOWN unk)
    : CTransformFilter(L"Color Space Converter", unk, CLSID_Colour) {}

HRESULT CColourSpaceConverter::CheckInputType(const CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  const VIDEOINFOHEADER* vih = Header(*mt);
  if (!vih || !Find(mt->subtype, kInputs, std::size(kInputs), vih->bmiHeader.biBitCount))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Matches only the output against a table; the input's subtype is matched in CheckInputType.
// Heights are compared without their sign, so the two pictures may run in opposite directions,
// which Transform evens out.
HRESULT CColourSpaceConverter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  CheckPointer(in, E_POINTER);
  CheckPointer(out, E_POINTER);
  const VIDEOINFOHEADER* from = Header(*in);
  const VIDEOINFOHEADER* to = Header(*out);
  if (!from || !to || !Find(out->subtype, kOutputs, std::size(kOutputs), to->bmiHeader.biBitCount))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The same picture: only its layout changes (a wider row, as a renderer's
  // surface asks, is taken).
  if (to->bmiHeader.biWidth < from->bmiHeader.biWidth ||
      std::labs(to->bmiHeader.biHeight) != std::labs(from->bmiHeader.biHeight))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CColourSpaceConverter::GetMediaType(int position, CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  // Position 0 gives RGB32 and 1 gives RGB24; from 2 on the list has ended, which is a success
  // code and not an error.
  if (position >= int(std::size(kOutputs))) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& input = m_pInput->CurrentMediaType();
  const VIDEOINFOHEADER* from = Header(input);
  if (!from) return E_UNEXPECTED;
  const RgbLayout& layout = kOutputs[position];
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  // Fields not set below, such as the bit rate and the palette counts, must read as zero.
  std::memset(vih, 0, sizeof *vih);
  vih->rcSource = from->rcSource;
  vih->rcTarget = from->rcTarget;
  vih->AvgTimePerFrame = from->AvgTimePerFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = from->bmiHeader.biWidth;
  // Copied with its sign, which keeps a top-down input top-down.
  vih->bmiHeader.biHeight = from->bmiHeader.biHeight;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = layout.bits;
  vih->bmiHeader.biCompression = BI_RGB;
  // Rows are rounded up to whole DWORDs: 3 pixels of 24 bits are 72 bits, which take 96, so 12
  // bytes a row.
  vih->bmiHeader.biSizeImage =
      DWORD(Stride(from->bmiHeader.biWidth, layout.bits) * std::size_t(std::labs(from->bmiHeader.biHeight)));
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(layout.subtype);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(vih->bmiHeader.biSizeImage);
  return S_OK;
}

HRESULT CColourSpaceConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(properties, E_POINTER);
  const VIDEOINFOHEADER* to = Header(m_pOutput->CurrentMediaType());
  if (!to) return E_UNEXPECTED;
  const std::size_t size =
      Stride(to->bmiHeader.biWidth, to->bmiHeader.biBitCount) * std::size_t(std::labs(to->bmiHeader.biHeight));
  // The requested properties are only ever raised, so larger wishes already in them survive. A 640
  // by 480 RGB32 picture needs 2560 * 480 = 1228800 bytes.
  if (properties->cBuffers < 1) properties->cBuffers = 1;
  if (properties->cbBuffer < LONG(size)) properties->cbBuffer = LONG(size);
  if (properties->cbAlign < 1) properties->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may succeed and still grant less than was asked, which would not hold a picture.
  return actual.cbBuffer < LONG(size) ? E_FAIL : S_OK;
}

HRESULT CColourSpaceConverter::Transform(IMediaSample* in, IMediaSample* out) {
  const VIDEOINFOHEADER* from = Header(m_pInput->CurrentMediaType());
  const VIDEOINFOHEADER* to = Header(m_pOutput->CurrentMediaType());
  if (!from || !to) return E_UNEXPECTED;
  const GUID fromType = m_pInput->CurrentMediaType().subtype;
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  HRESULT hr = in->GetPointer(&source);
  if (SUCCEEDED(hr)) hr = out->GetPointer(&target);
  if (FAILED(hr)) return hr;
  const LONG width = from->bmiHeader.biWidth, height = std::labs(from->bmiHeader.biHeight);
  const std::size_t inStride = Stride(width, from->bmiHeader.biBitCount);
  const std::size_t outStride = Stride(to->bmiHeader.biWidth, to->bmiHeader.biBitCount);
  // The input is measured by its filled bytes, the output by its capacity. One height serves both,
  // as CheckTransform requires equal absolute heights. Negative lengths count as 0, so they cannot
  // turn into huge unsigned values.
  if (std::size_t(std::max<LONG>(in->GetActualDataLength(), 0)) < inStride * std::size_t(height) ||
      std::size_t(std::max<LONG>(out->GetSize(), 0)) < outStride * std::size_t(height))
    return E_INVALIDARG;
  // Rows run the other way when one picture is top-down and the other not.
  const bool flip = (from->bmiHeader.biHeight < 0) != (to->bmiHeader.biHeight < 0);
  const int outBytes = to->bmiHeader.biBitCount / 8;
  for (LONG y = 0; y < height; ++y) {
    // With 480 rows and a flip, output row 0 is read from input row 479.
    const BYTE* row = source + inStride * std::size_t(flip ? height - 1 - y : y);
    BYTE* dest = target + outStride * std::size_t(y);
    for (LONG x = 0; x < width; ++x) {
      BYTE bgr[3];
      ReadPixel(row, x, fromType, bgr);
      BYTE* p = dest + std::size_t(x) * outBytes;
      p[0] = bgr[0];
      p[1] = bgr[1];
      p[2] = bgr[2];
      // The fourth byte is carried over from a 32-bit input; the other inputs have none, so it is
      // 0.
      if (outBytes == 4) p[3] = (fromType == MEDIASUBTYPE_RGB32) ? row[4 * x + 3] : 0;
    }
    // Clears the rest of the row, both DWORD padding and the extra columns of a wider output, so
    // no old buffer contents show.
    std::memset(dest + std::size_t(width) * outBytes, 0, outStride - std::size_t(width) * outBytes);
  }
  out->SetActualDataLength(LONG(outStride * std::size_t(height)));
  return S_OK;
}

}  // namespace qmv::platform::dshow
