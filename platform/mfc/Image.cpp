// CImage over a DIB section, with GDI+ for decoding and encoding files.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/mfc/atlimage.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/winuser.h"

namespace {

// GDI+ is started once, the first time an image is read or written.
bool StartGdiplus() {
  // The initializer of a function-local static runs once, even when several threads arrive
  // together. A failed start is remembered as well, so later calls return false without trying
  // again. The token is not kept, so GDI+ stays up once it has started.
  static const bool started = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

// The format a file name's extension names; GUID_NULL when none is known.
GUID FormatFromName(LPCTSTR name) {
  // A null name or one without a dot leaves the extension empty and ends in GUID_NULL. The last
  // dot counts: "a.b.PNG" gives "PNG", lowered to "png". A dot in a folder name, as in
  // "v1.2/photo", gives "2/photo", which matches no format.
  std::wstring ext;
  if (const wchar_t* dot = name ? std::wcsrchr(name, L'.') : nullptr) ext = dot + 1;
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (ext == L"png") return Gdiplus::ImageFormatPNG;
  if (ext == L"jpg" || ext == L"jpeg" || ext == L"jpe" || ext == L"jfif") return Gdiplus::ImageFormatJPEG;
  if (ext == L"bmp" || ext == L"dib") return Gdiplus::ImageFormatBMP;
  return GUID_NULL;
}

// Finds the encoder whose FormatID equals the wanted format. On false, *clsid is left as the
// caller set it.
bool EncoderFor(REFGUID format, CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || !count) return false;
  // The size is in bytes and covers more than count structures, because the strings the codec
  // entries point to lie in the same block. That is why this is a byte buffer and not a vector of
  // ImageCodecInfo.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].FormatID == format) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

BOOL CImage::Create(int nWidth, int nHeight, int nBPP, DWORD dwFlags) {
  return CreateEx(nWidth, nHeight, nBPP, BI_RGB, nullptr, dwFlags);
}

// The old bitmap goes first, so a call that fails leaves the image empty instead of keeping its
// former contents. A negative height asks for a top-down image.
BOOL CImage::CreateEx(int nWidth, int nHeight, int nBPP, DWORD eCompression, const DWORD* pdwBitmasks, DWORD dwFlags) {
  Destroy();
  if (nWidth <= 0 || nHeight == 0 || (nBPP != 1 && nBPP != 4 && nBPP != 8 && nBPP != 16 && nBPP != 24 && nBPP != 32))
    return FALSE;
  // BI_BITFIELDS needs its masks. With BI_RGB a mask pointer is ignored.
  if (eCompression != BI_RGB && (eCompression != BI_BITFIELDS || !pdwBitmasks)) return FALSE;
  // The header, then the masks or the colour table.
  struct {
    BITMAPINFOHEADER header;
    // 256 entries are the most an indexed format needs, at 8 bits. The three masks of BI_BITFIELDS
    // take the first 12 bytes of the same space.
    RGBQUAD colors[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = nWidth;
  info.header.biHeight = nHeight;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(nBPP);
  info.header.biCompression = eCompression;
  // 1, 4 and 8 bits give 2, 16 and 256 colours. The entries are still zero, so an indexed image is
  // all black until SetColorTable fills them.
  if (nBPP <= 8) info.header.biClrUsed = 1u << nBPP;
  if (eCompression == BI_BITFIELDS) std::memcpy(info.colors, pdwBitmasks, 3 * sizeof(DWORD));
  void* bits = nullptr;
  HBITMAP hBitmap =
      ::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!hBitmap) return FALSE;
  // The sign of the requested height is passed on as the orientation, so UpdateBitmapInfo does not
  // depend on the sign in the header it reads back.
  Attach(hBitmap, nHeight < 0 ? DIBOR_TOPDOWN : DIBOR_BOTTOMUP);
  // The alpha flag is kept for 32 bits alone, since no other depth has a fourth byte. Draw,
  // AlphaBlend and Save choose their path by it.
  m_bHasAlphaChannel = nBPP == 32 && (dwFlags & createAlphaChannel);
  return TRUE;
}

void CImage::GetColorTable(UINT iFirstColor, UINT nColors, RGBQUAD* prgbColors) const {
  // Images without a colour table leave the caller's array unwritten. GDI reaches the table
  // through a DC with the bitmap selected, hence the GetDC and ReleaseDC pair.
  if (!IsIndexed() || !prgbColors) return;
  ::GetDIBColorTable(GetDC(), iFirstColor, nColors, prgbColors);
  ReleaseDC();
}

void CImage::SetColorTable(UINT iFirstColor, UINT nColors, const RGBQUAD* prgbColors) {
  if (!IsIndexed() || !prgbColors) return;
  ::SetDIBColorTable(GetDC(), iFirstColor, nColors, prgbColors);
  ReleaseDC();
}

void CImage::Destroy() {
  // Detach comes before DeleteObject because GDI does not delete a bitmap that is still selected
  // into a DC.
  if (!m_hBitmap) return;
  ::DeleteObject(Detach());
}

// Takes ownership of the handle: a later Destroy deletes it. The handle must not be the one
// already held, because Destroy runs before the new one is stored.
void CImage::Attach(HBITMAP hBitmap, DIBOrientation eOrientation) {
  Destroy();
  m_hBitmap = hBitmap;
  UpdateBitmapInfo(eOrientation);
}

// Hands the bitmap to the caller without deleting it. Outstanding GetDC calls are unwound first,
// so the bitmap is selected out and a DC obtained earlier is no longer valid afterwards.
HBITMAP CImage::Detach() {
  HBITMAP hBitmap = m_hBitmap;
  while (m_nDCRefCount > 0) ReleaseDC();
  m_hBitmap = nullptr;
  m_pBits = nullptr;
  m_nWidth = m_nHeight = m_nPitch = m_nBPP = 0;
  m_bIsDIBSection = m_bHasAlphaChannel = false;
  return hBitmap;
}

void CImage::UpdateBitmapInfo(DIBOrientation eOrientation) {
  DIBSECTION dib{};
  // GetObject fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns the
  // smaller size of a BITMAP. The returned size therefore tells the two apart.
  if (::GetObjectW(m_hBitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBits) {
    m_bIsDIBSection = true;
    m_nWidth = dib.dsBm.bmWidth;
    m_nHeight = std::abs(dib.dsBm.bmHeight);
    m_nBPP = dib.dsBm.bmBitsPixel;
    const int stride = dib.dsBm.bmWidthBytes;
    // A positive height in the header is a bottom-up image.
    bool bottomUp = dib.dsBmih.biHeight > 0;
    // An explicit orientation overrides what the header says; any other value keeps the header's
    // answer.
    if (eOrientation == DIBOR_TOPDOWN) bottomUp = false;
    if (eOrientation == DIBOR_BOTTOMUP) bottomUp = true;
    auto* base = static_cast<BYTE*>(dib.dsBm.bmBits);
    // m_pBits points at the top row whatever the memory order, and the pitch leads to the next row
    // down. A bottom-up 24-bit image of 10 by 4 has a stride of 32, so m_pBits is base + 96, the
    // pitch is -32 and row 1 lies at base + 64.
    m_pBits = bottomUp ? base + static_cast<ptrdiff_t>(stride) * (m_nHeight - 1) : base;
    m_nPitch = bottomUp ? -stride : stride;
    return;
  }
  BITMAP bm{};
  ::GetObjectW(m_hBitmap, sizeof bm, &bm);
  m_bIsDIBSection = false;
  m_nWidth = bm.bmWidth;
  m_nHeight = bm.bmHeight;
  m_nBPP = bm.bmBitsPixel;
  m_nPitch = bm.bmWidthBytes;
  // The pixels of such a bitmap cannot be addressed. The null pointer makes GetPixelAddress return
  // null and Save fail, while drawing through a DC still works.
  m_pBits = nullptr;
}

void* CImage::GetPixelAddress(int x, int y) {
  if (!m_pBits) return nullptr;
  // The pitch may be negative, so the row offset is signed. At 24 bits x = 5 adds 15 bytes. At 4
  // bits x = 3 adds 12 / 8 = 1, the byte that holds the pixel; picking the half is left to the
  // caller. Neither coordinate is checked against the image's size.
  return static_cast<BYTE*>(m_pBits) + static_cast<ptrdiff_t>(y) * m_nPitch + x * m_nBPP / 8;
}

COLORREF CImage::GetPixel(int x, int y) const {
  // If no DC is held, this creates one and deletes it again for a single pixel. A loop over many
  // pixels is cheaper with its own GetDC around it, as the calls in here then only move the count.
  HDC hdc = GetDC();
  COLORREF color = ::GetPixel(hdc, x, y);
  ReleaseDC();
  return color;
}

void CImage::SetPixel(int x, int y, COLORREF color) {
  HDC hdc = GetDC();
  ::SetPixel(hdc, x, y, color);
  ReleaseDC();
}

// Callers share one memory DC, counted by m_nDCRefCount. Each successful call needs a ReleaseDC.
// Without a bitmap the result is null and the count does not change.
HDC CImage::GetDC() const {
  if (!m_hBitmap) return nullptr;
  if (m_nDCRefCount++ == 0) {
    m_hDC = ::CreateCompatibleDC(nullptr);
    // The DC's original bitmap is kept because it must be selected back before the DC is deleted.
    m_hOldBitmap = ::SelectObject(m_hDC, m_hBitmap);
  }
  return m_hDC;
}

void CImage::ReleaseDC() const {
  // A ReleaseDC that follows a GetDC which returned null ends here, so callers can pair the two
  // without testing the handle.
  if (m_nDCRefCount <= 0) return;
  if (--m_nDCRefCount == 0) {
    ::SelectObject(m_hDC, m_hOldBitmap);
    ::DeleteDC(m_hDC);
    m_hDC = nullptr;
  }
}

// Replaces the image with a copy of the GDI+ pixels: 32 bits when the source has alpha, 24 bits
// otherwise, including for palette sources.
bool CImage::CreateFromGdiplus(Gdiplus::Bitmap& bmSrc) {
  const int width = static_cast<int>(bmSrc.GetWidth()), height = static_cast<int>(bmSrc.GetHeight());
  const bool alpha = (bmSrc.GetPixelFormat() & Gdiplus::PixelFormatAlpha) != 0;
  if (width <= 0 || height <= 0 || !Create(width, height, alpha ? 32 : 24, alpha ? createAlphaChannel : 0))
    return false;
  Gdiplus::Rect rect(0, 0, width, height);
  Gdiplus::BitmapData data;
  // The rows are requested as 32-bit ARGB whatever the source holds. GDI+ converts them, so the
  // loop below has a single source layout to handle.
  if (bmSrc.LockBits(&rect, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
    // Without this a failed lock would leave a blank image of the right size behind.
    Destroy();
    return false;
  }
  // BGRA rows as GDI+ gives them; without alpha the fourth byte goes.
  for (int y = 0; y < height; ++y) {
    const BYTE* src = static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
    // Rows are copied singly because the new section is bottom-up, so its rows run the other way
    // in memory, and because 24-bit rows are padded to a multiple of four bytes.
    auto* dst = static_cast<BYTE*>(GetPixelAddress(0, y));
    if (alpha) {
      std::memcpy(dst, src, static_cast<size_t>(width) * 4);
    } else {
      // Pixel 2, for example, copies source bytes 8 to 10 to destination bytes 6 to 8.
      for (int x = 0; x < width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
  }
  bmSrc.UnlockBits(&data);
  return true;
}

HRESULT CImage::Load(LPCTSTR pszFileName) {
  if (!StartGdiplus()) return E_FAIL;
  // GDI+ keeps the file open as long as the bitmap lives. The pixels are copied out and the bitmap
  // dies on return, which lets the stream overload delete its temporary file afterwards.
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(pszFileName));
  // FromFile can return an object whose status is an error, so both are tested. A file that does
  // not decode leaves the present image untouched, since nothing has been replaced yet.
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return E_FAIL;
  return CreateFromGdiplus(*bitmap) ? S_OK : E_FAIL;
}

HRESULT CImage::Load(IStream* pStream) {
  if (!pStream) return E_POINTER;
  // GDI+ here decodes files: the stream's bytes go through a private
  // temporary file.
  std::vector<BYTE> bytes;
  // Reading starts at the stream's current position and goes on in 64 KiB pieces. A successful
  // read of zero bytes also ends the loop, as a stream at its end need not report an error.
  BYTE chunk[65536];
  ULONG got = 0;
  while (SUCCEEDED(pStream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  if (bytes.empty()) return E_FAIL;
  wchar_t dir[MAX_PATH] = {}, path[MAX_PATH] = {};
  // With 0 as its number GetTempFileNameW picks a unique name and creates the file, so
  // CREATE_ALWAYS then opens one that exists.
  if (!::GetTempPathW(MAX_PATH, dir) || !::GetTempFileNameW(dir, L"img", 0, path)) return E_FAIL;
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  // The file was opened without sharing, so it must be closed before Load can read it. A short
  // write counts as failure, and the file is deleted after either outcome.
  HRESULT hr = ok && written == bytes.size() ? Load(path) : E_FAIL;
  ::DeleteFileW(path);
  return hr;
}

// LR_CREATEDIBSECTION keeps the pixels addressable, which GetPixelAddress and Save need. If the
// resource does not load, the present image stays and the caller gets no result to test.
void CImage::LoadFromResource(HINSTANCE hInstance, LPCTSTR pszResourceName) {
  auto hBitmap =
      static_cast<HBITMAP>(::LoadImageW(hInstance, pszResourceName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (hBitmap) Attach(hBitmap);
}

void CImage::LoadFromResource(HINSTANCE hInstance, UINT nIDResource) {
  LoadFromResource(hInstance, MAKEINTRESOURCEW(nIDResource));
}

// GDI converts the colours during the blit, through the colour table for 8 bits.
bool CImage::CopyAs24Bits(CImage& copy) const {
  if (!copy.Create(m_nWidth, m_nHeight, 24)) return false;
  const BOOL drawn = BitBlt(copy.GetDC(), 0, 0, SRCCOPY);
  copy.ReleaseDC();
  return drawn != FALSE;
}

HRESULT CImage::Save(LPCTSTR pszFileName, REFGUID guidFileType) const {
  // The copy has 24 bits, so the nested Save takes the direct path and the recursion is one level
  // deep. Depths of 1 and 4 bits are refused below.
  if (m_hBitmap && m_pBits && (m_nBPP == 8 || m_nBPP == 16)) {
    // Written in full colour: the file holds the colours the image shows.
    CImage copy;
    return CopyAs24Bits(copy) ? copy.Save(pszFileName, guidFileType) : E_FAIL;
  }
  if (!m_hBitmap || !m_pBits || (m_nBPP != 24 && m_nBPP != 32)) return E_FAIL;
  if (!StartGdiplus()) return E_FAIL;
  // A given format wins over the file name's extension. GUID_NULL here means that neither named
  // one.
  GUID format = guidFileType == GUID_NULL ? FormatFromName(pszFileName) : guidFileType;
  CLSID encoder{};
  if (format == GUID_NULL || !EncoderFor(format, &encoder)) return E_FAIL;
  // A 32-bit image without the alpha flag is described as RGB, so its fourth byte is not taken for
  // transparency.
  Gdiplus::PixelFormat pixelFormat =
      m_nBPP == 24 ? Gdiplus::PixelFormat24bppRGB
                   : (m_bHasAlphaChannel ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat32bppRGB);
  // Over the image's own rows, top first.
  Gdiplus::Bitmap bitmap(m_nWidth, m_nHeight, m_nPitch, pixelFormat, static_cast<BYTE*>(m_pBits));
  return bitmap.Save(pszFileName, &encoder) == Gdiplus::Ok ? S_OK : E_FAIL;
}

HRESULT CImage::Save(IStream* pStream, REFGUID guidFileType) const {
  if (pStream && m_hBitmap && m_pBits && (m_nBPP == 8 || m_nBPP == 16)) {
    CImage copy;
    return CopyAs24Bits(copy) ? copy.Save(pStream, guidFileType) : E_FAIL;
  }
  if (!pStream || !m_hBitmap || !m_pBits || (m_nBPP != 24 && m_nBPP != 32)) return E_FAIL;
  if (!StartGdiplus()) return E_FAIL;
  CLSID encoder{};
  // A stream has no name to take a format from, so the caller must pass one; GUID_NULL matches no
  // encoder and fails.
  if (!EncoderFor(guidFileType, &encoder)) return E_FAIL;
  Gdiplus::PixelFormat pixelFormat =
      m_nBPP == 24 ? Gdiplus::PixelFormat24bppRGB
                   : (m_bHasAlphaChannel ? Gdiplus::PixelFormat32bppARGB : Gdiplus::PixelFormat32bppRGB);
  Gdiplus::Bitmap bitmap(m_nWidth, m_nHeight, m_nPitch, pixelFormat, static_cast<BYTE*>(const_cast<void*>(m_pBits)));
  return bitmap.Save(pStream, &encoder) == Gdiplus::Ok ? S_OK : E_FAIL;
}

BOOL CImage::BitBlt(HDC hDestDC, int xDest, int yDest, DWORD dwROP) const {
  return BitBlt(hDestDC, xDest, yDest, m_nWidth, m_nHeight, 0, 0, dwROP);
}

BOOL CImage::BitBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                    DWORD dwROP) const {
  // In this and the other drawing methods the DC is held just for the call and released whether or
  // not GDI succeeds.
  HDC hdc = GetDC();
  BOOL result = ::BitBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, hdc, xSrc, ySrc, dwROP);
  ReleaseDC();
  return result;
}

BOOL CImage::StretchBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, DWORD dwROP) const {
  return StretchBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, 0, 0, m_nWidth, m_nHeight, dwROP);
}

BOOL CImage::StretchBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                        int nSrcWidth, int nSrcHeight, DWORD dwROP) const {
  HDC hdc = GetDC();
  BOOL result =
      ::StretchBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, hdc, xSrc, ySrc, nSrcWidth, nSrcHeight, dwROP);
  ReleaseDC();
  return result;
}

BOOL CImage::AlphaBlend(HDC hDestDC, int xDest, int yDest, BYTE bSrcAlpha, BYTE bBlendOp) const {
  return AlphaBlend(hDestDC, xDest, yDest, m_nWidth, m_nHeight, 0, 0, m_nWidth, m_nHeight, bSrcAlpha, bBlendOp);
}

BOOL CImage::AlphaBlend(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                        int nSrcWidth, int nSrcHeight, BYTE bSrcAlpha, BYTE bBlendOp) const {
  BLENDFUNCTION blend{};
  blend.BlendOp = bBlendOp;
  blend.SourceConstantAlpha = bSrcAlpha;
  // With the flag, each pixel's alpha is combined with bSrcAlpha. Without it bSrcAlpha alone
  // applies: 255 is opaque, 128 about half.
  blend.AlphaFormat = m_bHasAlphaChannel ? AC_SRC_ALPHA : 0;
  HDC hdc = GetDC();
  BOOL result =
      ::AlphaBlend(hDestDC, xDest, yDest, nDestWidth, nDestHeight, hdc, xSrc, ySrc, nSrcWidth, nSrcHeight, blend);
  ReleaseDC();
  return result;
}

BOOL CImage::Draw(HDC hDestDC, int xDest, int yDest) const {
  return Draw(hDestDC, xDest, yDest, m_nWidth, m_nHeight, 0, 0, m_nWidth, m_nHeight);
}

BOOL CImage::Draw(HDC hDestDC, const RECT& rectDest) const {
  // The right and bottom edges are exclusive: left 10 and right 110 make a width of 100.
  return Draw(hDestDC, rectDest.left, rectDest.top, rectDest.right - rectDest.left, rectDest.bottom - rectDest.top, 0,
              0, m_nWidth, m_nHeight);
}

BOOL CImage::Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight) const {
  return Draw(hDestDC, xDest, yDest, nDestWidth, nDestHeight, 0, 0, m_nWidth, m_nHeight);
}

BOOL CImage::Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight) const {
  // The other Draw overloads end here. StretchBlt would copy transparent pixels as solid colour,
  // so images with alpha are blended.
  if (m_bHasAlphaChannel)
    return AlphaBlend(hDestDC, xDest, yDest, nDestWidth, nDestHeight, xSrc, ySrc, nSrcWidth, nSrcHeight);
  return StretchBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, xSrc, ySrc, nSrcWidth, nSrcHeight, SRCCOPY);
}
