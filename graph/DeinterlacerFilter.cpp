#include "graph/DeinterlacerFilter.h"

#include <cstdlib>

#include "common/GraphHelpers.h"
#include "common/VideoFrameHelpers.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"

namespace {

// {D2667A7E-4055-4244-A65F-DDDDF2B74BD7}: a VIDEOINFOHEADER2-based format.
const GUID kFormatVideoInfo2Alike = {0xD2667A7E, 0x4055, 0x4244, {0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7}};

bool IsPlanar(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_IYUV;
}

bool IsAcceptedSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY || IsPlanar(subtype);
}

// The bitmap header inside one of the format blocks the filter understands;
// null for any other block or one too short to hold it.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt) {
  size_t offset = 0;
  if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
  } else if (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video ||
             mt.formattype == kFormatVideoInfo2Alike) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
  } else {
    return nullptr;
  }
  if (!mt.pbFormat || mt.cbFormat < offset + sizeof(BITMAPINFOHEADER)) return nullptr;
  return reinterpret_cast<const BITMAPINFOHEADER*>(mt.pbFormat + offset);
}

// Row length in bytes; the 12-bit planar formats count one byte per pixel
// for their luma rows.
LONG RowBytes(const BITMAPINFOHEADER& bih) {
  LONG bits = bih.biBitCount % 8 ? 8 : bih.biBitCount;
  return bih.biWidth * bits / 8;
}

// Blends one plane without touching a byte outside it. The shared blend
// works on whole units of 4 bytes (16 when the source stride is a multiple of
// 16) and would run past the end of a row of any other length, so it gets
// the whole units and the last few columns are blended here.
void BlendPlaneWithin(BYTE* dst, const BYTE* src, LONG rowBytes, LONG lines, LONG dstStride, LONG srcStride) {
  const LONG unit = srcStride % 16 == 0 ? 16 : 4;
  const LONG whole = rowBytes / unit * unit;
  if (whole > 0)
    BlendDeinterlacePlane(dst, src, static_cast<DWORD>(whole), static_cast<DWORD>(lines), dstStride, srcStride);
  for (LONG x = whole; x < rowBytes; ++x) {
    auto in = [&](LONG y) { return static_cast<unsigned>(src[static_cast<size_t>(y) * srcStride + x]); };
    auto out = [&](LONG y) -> BYTE& { return dst[static_cast<size_t>(y) * dstStride + x]; };
    out(0) = static_cast<BYTE>((in(0) + in(1) + 1) / 2);
    for (LONG y = 1; y + 1 < lines; ++y) out(y) = static_cast<BYTE>((in(y - 1) + 2 * in(y) + in(y + 1) + 2) / 4);
    out(lines - 1) = static_cast<BYTE>((in(lines - 2) + in(lines - 1) + 1) / 2);
  }
}

}  // namespace

CDeinterlacerFilter::CDeinterlacerFilter(LPUNKNOWN lpunk, HRESULT* phr)
    : CTransformFilter(L"", lpunk, CLSID_QmvDeinterlacer) {
  (void)phr;
}

HRESULT CDeinterlacerFilter::CheckInputType(const CMediaType* mtIn) {
  if (!mtIn || mtIn->majortype != MEDIATYPE_Video) return E_FAIL;
  const BITMAPINFOHEADER* bih = BitmapHeaderOf(*mtIn);
  if (!bih) return E_FAIL;
  if (mtIn->formattype == FORMAT_VideoInfo2) {
    auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mtIn->pbFormat);
    if (!(vih2->dwInterlaceFlags & AMINTERLACE_IsInterlaced)) return E_FAIL;
  }
  // Frames of 288 lines or fewer are single fields already; a negative
  // height (top-down) is refused by the same test.
  if (bih->biWidth == 0 || bih->biHeight <= 288) return E_FAIL;
  return IsAcceptedSubtype(mtIn->subtype) ? S_OK : E_FAIL;
}

HRESULT CDeinterlacerFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  return mtIn && mtOut && mtIn->subtype == mtOut->subtype ? S_OK : E_FAIL;
}

HRESULT CDeinterlacerFilter::GetMediaType(int iPosition, CMediaType* pmt) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pmt = m_pInput->CurrentMediaType();
  AdjustVideoFormatBlock(pmt);
  return S_OK;
}

HRESULT CDeinterlacerFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProperties) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  const BITMAPINFOHEADER* bih = BitmapHeaderOf(m_pOutput->CurrentMediaType());
  if (!bih) return E_FAIL;
  pProperties->cBuffers = 1;
  pProperties->cbBuffer = static_cast<LONG>(bih->biSizeImage);
  pProperties->cbAlign = 1;
  pProperties->cbPrefix = 0;
  return SetAllocatorPropertiesChecked(pAllocator, pProperties, true);
}

HRESULT CDeinterlacerFilter::CheckConnect(PIN_DIRECTION dir, IPin* pPin) {
  (void)dir;
  // Two deinterlacers in a row would only blur twice.
  return GetPinFilterClsid(pPin) == CLSID_QmvDeinterlacer ? E_FAIL : S_OK;
}

HRESULT CDeinterlacerFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (pOut->GetMediaType(&changed) == S_OK && changed) {
    m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
    DeleteMediaType(changed);
  }

  BYTE* src = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || !src) return S_FALSE;
  BYTE* dst = nullptr;
  HRESULT hr = pOut->GetPointer(&dst);
  if (FAILED(hr)) return hr;

  const BITMAPINFOHEADER* in = BitmapHeaderOf(m_pInput->CurrentMediaType());
  const BITMAPINFOHEADER* out = BitmapHeaderOf(m_pOutput->CurrentMediaType());
  if (!in || !out) return E_UNEXPECTED;
  const LONG rowBytes = RowBytes(*in);
  const LONG dstStride = RowBytes(*out);
  const LONG lines = in->biHeight;
  const LONG outLines = std::labs(out->biHeight);
  const bool planar = IsPlanar(m_pInput->CurrentMediaType().subtype);
  if (rowBytes <= 0 || dstStride < rowBytes || lines < 2 || outLines < lines) return S_FALSE;

  // Neither buffer is read or written past its end, whatever a sample or a
  // changed format claims: a frame that does not fit is dropped.
  const LONGLONG srcNeeded = static_cast<LONGLONG>(rowBytes) * lines * (planar ? 3 : 2) / 2;
  const LONGLONG dstNeeded = static_cast<LONGLONG>(dstStride) * outLines * (planar ? 3 : 2) / 2;
  if (pIn->GetActualDataLength() < srcNeeded || pOut->GetSize() < dstNeeded) return S_FALSE;

  BlendPlaneWithin(dst, src, rowBytes, lines, dstStride, rowBytes);
  if (planar) {
    src += static_cast<size_t>(lines) * rowBytes;
    dst += static_cast<size_t>(dstStride) * outLines;
    const LONG chromaRow = rowBytes / 2;
    const LONG chromaLines = lines / 2;
    const LONG chromaStride = dstStride / 2;
    BlendPlaneWithin(dst, src, chromaRow, chromaLines, chromaStride, chromaRow);
    src += static_cast<size_t>(lines) * rowBytes / 4;
    dst += static_cast<size_t>(dstStride) * outLines / 4;
    BlendPlaneWithin(dst, src, chromaRow, chromaLines, chromaStride, chromaRow);
  }
  return S_OK;
}
