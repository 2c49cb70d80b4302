// CImage: a DIB section with its pixels at hand, loaded from and saved to
// PNG, JPEG, BMP (and whatever else GDI+ reads and writes), drawn with or
// without its alpha channel.
#pragma once

#include "platform/com/objidl.h"
#include "platform/gdi/wingdi.h"
#include "platform/gdiplus/gdiplus.h"

class CImage {
 public:
  static constexpr DWORD createAlphaChannel = 0x01;
  enum DIBOrientation { DIBOR_DEFAULT, DIBOR_BOTTOMUP, DIBOR_TOPDOWN };

  CImage() = default;
  ~CImage() { Destroy(); }
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // A negative height makes a top-down image. 32 bits with
  // createAlphaChannel: the fourth byte of each pixel is its alpha.
  BOOL Create(int nWidth, int nHeight, int nBPP, DWORD dwFlags = 0);
  // BI_RGB, or BI_BITFIELDS with the three channel masks (16 bits: 5-6-5 or
  // 5-5-5; 32 bits: 8-8-8). An 8-bit image's 256 colours start black: the
  // caller sets them with SetColorTable.
  BOOL CreateEx(int nWidth, int nHeight, int nBPP, DWORD eCompression, const DWORD* pdwBitmasks = nullptr,
                DWORD dwFlags = 0);
  bool IsIndexed() const { return m_nBPP > 0 && m_nBPP <= 8; }
  int GetMaxColorTableEntries() const { return IsIndexed() ? 1 << m_nBPP : 0; }
  void GetColorTable(UINT iFirstColor, UINT nColors, RGBQUAD* prgbColors) const;
  void SetColorTable(UINT iFirstColor, UINT nColors, const RGBQUAD* prgbColors);
  void Destroy();
  void Attach(HBITMAP hBitmap, DIBOrientation eOrientation = DIBOR_DEFAULT);
  HBITMAP Detach();
  bool IsNull() const { return m_hBitmap == nullptr; }
  operator HBITMAP() const { return m_hBitmap; }
  bool IsDIBSection() const { return m_bIsDIBSection; }

  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetBPP() const { return m_nBPP; }
  // The first row shown (the top one); the pitch is negative when the rows
  // are stored bottom-up.
  void* GetBits() { return m_pBits; }
  const void* GetBits() const { return m_pBits; }
  int GetPitch() const { return m_nPitch; }
  void* GetPixelAddress(int x, int y);
  COLORREF GetPixel(int x, int y) const;
  void SetPixel(int x, int y, COLORREF color);
  void SetHasAlphaChannel(bool bHasAlpha) { m_bHasAlphaChannel = bHasAlpha; }
  bool HasAlphaChannel() const { return m_bHasAlphaChannel; }

  // A memory DC with the image selected, counted: each GetDC needs a ReleaseDC.
  HDC GetDC() const;
  void ReleaseDC() const;

  // Any format GDI+ decodes; formats with alpha become 32-bit images with
  // their alpha, others 24-bit.
  HRESULT Load(LPCTSTR pszFileName);
  HRESULT Load(IStream* pStream);
  void LoadFromResource(HINSTANCE hInstance, LPCTSTR pszResourceName);
  void LoadFromResource(HINSTANCE hInstance, UINT nIDResource);
  // The file type is the GDI+ format (ImageFormatPNG ...) or, when GUID_NULL,
  // the file name's extension.
  HRESULT Save(LPCTSTR pszFileName, REFGUID guidFileType = GUID_NULL) const;
  HRESULT Save(IStream* pStream, REFGUID guidFileType) const;
  bool CreateFromGdiplus(Gdiplus::Bitmap& bmSrc);

  BOOL BitBlt(HDC hDestDC, int xDest, int yDest, DWORD dwROP = SRCCOPY) const;
  BOOL BitBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
              DWORD dwROP = SRCCOPY) const;
  BOOL StretchBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, DWORD dwROP = SRCCOPY) const;
  BOOL StretchBlt(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, DWORD dwROP = SRCCOPY) const;
  BOOL AlphaBlend(HDC hDestDC, int xDest, int yDest, BYTE bSrcAlpha = 0xFF, BYTE bBlendOp = AC_SRC_OVER) const;
  BOOL AlphaBlend(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, BYTE bSrcAlpha = 0xFF, BYTE bBlendOp = AC_SRC_OVER) const;
  // With an alpha channel the image is blended, otherwise copied.
  BOOL Draw(HDC hDestDC, int xDest, int yDest) const;
  BOOL Draw(HDC hDestDC, const RECT& rectDest) const;
  BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight) const;
  BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc, int nSrcWidth,
            int nSrcHeight) const;

 private:
  void UpdateBitmapInfo(DIBOrientation eOrientation);
  // An 8- or 16-bit image's pixels in a new 24-bit one, for the encoders.
  bool CopyAs24Bits(CImage& copy) const;

  HBITMAP m_hBitmap = nullptr;
  void* m_pBits = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nPitch = 0;
  int m_nBPP = 0;
  bool m_bIsDIBSection = false;
  bool m_bHasAlphaChannel = false;
  mutable HDC m_hDC = nullptr;
  mutable int m_nDCRefCount = 0;
  mutable HGDIOBJ m_hOldBitmap = nullptr;
};
