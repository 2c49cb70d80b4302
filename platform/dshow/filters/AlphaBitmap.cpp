/*
 * Keeps a bitmap as 32-bit pixels and blends it over a Direct3D 9 render target as a textured
 * quad. Both readers check their source, copy the chosen rectangle and hand it to Take, which
 * stores it and has SetColorKey derive the keyed copy. Draw uploads that copy, not the original,
 * when it has no texture for the device, so a change of pixels or key has to drop the texture.
 * Nothing here takes a lock: calls on one image must not overlap.
 */
#include "platform/dshow/filters/AlphaBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/wingdi.h"

namespace qmv::platform::dshow {

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The fields follow the order Direct3D lays down for kBitmapFvf, so the two have to change
// together.
struct BitmapVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
constexpr DWORD kBitmapFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

CAlphaBitmapImage::~CAlphaBitmapImage() { ReleaseTexture(); }

void CAlphaBitmapImage::ReleaseTexture() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_textureDevice = nullptr;
}

// Applies the key already set, so one chosen before the pixels still holds for them. That call
// also drops the texture, whose size and contents are now out of date.
void CAlphaBitmapImage::Take(UINT width, UINT height, std::vector<std::uint32_t> pixels) {
  m_width = width;
  m_height = height;
  m_pixels = std::move(pixels);
  SetColorKey(m_keyedOut, m_key);
}

HRESULT CAlphaBitmapImage::ReadFromDc(HDC dc, const RECT& given, bool whole) {
  if (!dc) return E_INVALIDARG;
  HGDIOBJ selected = GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION section{};
  // GetObjectW fills a whole DIBSECTION just for a DIB section; for a device-dependent bitmap it
  // returns the smaller size of a BITMAP, which the comparison turns away.
  if (!selected || GetObjectW(selected, sizeof section, &section) != int(sizeof section) || !section.dsBm.bmBits ||
      section.dsBmih.biBitCount != 32)
    return E_INVALIDARG;
  const LONG bw = section.dsBmih.biWidth, bh = std::abs(section.dsBmih.biHeight);
  const RECT area = whole ? RECT{0, 0, bw, bh} : given;
  if (IsEmpty(area) || area.left < 0 || area.top < 0 || area.right > bw || area.bottom > bh) return E_INVALIDARG;
  const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
  const std::ptrdiff_t stride = section.dsBm.bmWidthBytes;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(area.right - area.left) * std::size_t(area.bottom - area.top));
  for (LONG y = area.top; y < area.bottom; ++y) {
    // A positive biHeight means the rows are stored bottom-up: with 480 rows, y = 0 reads row 479.
    const LONG row = section.dsBmih.biHeight > 0 ? bh - 1 - y : y;
    const auto* line = reinterpret_cast<const std::uint32_t*>(bits + stride * row);
    // GDI drawing does not maintain the top byte as alpha, so each pixel is made opaque.
    for (LONG x = area.left; x < area.right; ++x) pixels.push_back(line[x] | 0xFF000000u);
  }
  Take(UINT(area.right - area.left), UINT(area.bottom - area.top), std::move(pixels));
  return S_OK;
}

HRESULT CAlphaBitmapImage::ReadFromSurface(IDirect3DSurface9* surface, const RECT& given, bool whole) {
  if (!surface) return E_INVALIDARG;
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc)) || (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
    return E_INVALIDARG;
  const RECT area = whole ? RECT{0, 0, LONG(desc.Width), LONG(desc.Height)} : given;
  if (IsEmpty(area) || area.left < 0 || area.top < 0 || area.right > LONG(desc.Width) ||
      area.bottom > LONG(desc.Height))
    return E_INVALIDARG;
  D3DLOCKED_RECT locked{};
  // Locking with the rectangle makes pBits point at its top left pixel, so the loops count from 0
  // and not from area.left and area.top.
  HRESULT hr = surface->LockRect(&locked, &area, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  std::vector<std::uint32_t> pixels;
  for (LONG y = 0; y < area.bottom - area.top; ++y) {
    const auto* line =
        reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + locked.Pitch * y);
    for (LONG x = 0; x < area.right - area.left; ++x)
      pixels.push_back(desc.Format == D3DFMT_X8R8G8B8 ? line[x] | 0xFF000000u : line[x]);
  }
  surface->UnlockRect();
  Take(UINT(area.right - area.left), UINT(area.bottom - area.top), std::move(pixels));
  return S_OK;
}

// Starts again from m_pixels, so a new key replaces the old one instead of adding to it. The
// comparison leaves out alpha: COLORREF 0x000000FF (red) is compared as 0xFF0000, and a pixel
// 0xFFFF0000 turns into 0x00FF0000.
void CAlphaBitmapImage::SetColorKey(bool keyed, COLORREF key) {
  m_keyedOut = keyed;
  m_key = key;
  m_keyed = m_pixels;
  if (keyed) {
    const std::uint32_t colour = ToDeviceColor(key) & 0xFFFFFFu;
    for (std::uint32_t& p : m_keyed)
      if ((p & 0xFFFFFFu) == colour) p &= 0xFFFFFFu;  // transparent
  }
  ReleaseTexture();
}

// Without pixels it succeeds and leaves the device alone. Otherwise call it outside a
// BeginScene/EndScene pair: it opens its own scene, and BeginScene fails inside another. In that
// case nothing is drawn, and the error is returned after the states are put back.
HRESULT CAlphaBitmapImage::Draw(IDirect3DDevice9* device, const RECT& composition, float l, float t, float r, float b,
                                float alpha, DWORD filter) {
  if (m_pixels.empty()) return S_OK;
  HRESULT hr = S_OK;
  if (m_texture && m_textureDevice != device) ReleaseTexture();
  if (!m_texture) {
    // Dynamic usage is what lets a default-pool texture be locked. Such a texture also blocks a
    // device Reset until ReleaseTexture has been called.
    hr = device->CreateTexture(m_width, m_height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_texture,
                               nullptr);
    if (FAILED(hr)) return hr;
    m_textureDevice = device;
    D3DLOCKED_RECT locked{};
    hr = m_texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
      ReleaseTexture();
      return hr;
    }
    // Copied row by row because Pitch may be larger than the m_width * 4 bytes of a tight row.
    for (UINT y = 0; y < m_height; ++y)
      std::memcpy(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y, m_keyed.data() + m_width * y, m_width * 4);
    m_texture->UnlockRect(0);
  }
  // For a composition 640 wide starting at 0, l = 0.25 and r = 0.75 give edges at 159.5 and 479.5,
  // which cover pixels 160 to 479.
  const float w = float(composition.right - composition.left), h = float(composition.bottom - composition.top);
  // Pixel centres lie on whole coordinates: the quad's edges are half a pixel before them.
  const float left = float(composition.left) + l * w - 0.5f;
  const float top = float(composition.top) + t * h - 0.5f;
  const float right = float(composition.left) + r * w - 0.5f;
  const float bottom = float(composition.top) + b * h - 0.5f;
  // Rounded to a byte: 0.5 gives 128, hence 0x80FFFFFF. The alpha stage multiplies this by the
  // texture's alpha, so keyed pixels stay transparent at any opacity.
  const D3DCOLOR opacity = D3DCOLOR(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
  const BitmapVertex quad[4] = {{left, top, 0.5f, 1.0f, opacity, 0, 0},
                                {right, top, 0.5f, 1.0f, opacity, 1, 0},
                                {right, bottom, 0.5f, 1.0f, opacity, 1, 1},
                                {left, bottom, 0.5f, 1.0f, opacity, 0, 1}};
  // The device may be another component's (a presenter's): what is set
  // here is put back afterwards.
  DWORD saved[11] = {};
  IDirect3DBaseTexture9* savedTexture = nullptr;
  device->GetTexture(0, &savedTexture);
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &saved[0]);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &saved[1]);
  device->GetTextureStageState(0, D3DTSS_COLOROP, &saved[2]);
  device->GetTextureStageState(0, D3DTSS_COLORARG1, &saved[3]);
  device->GetTextureStageState(0, D3DTSS_ALPHAOP, &saved[4]);
  device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &saved[5]);
  device->GetTextureStageState(0, D3DTSS_ALPHAARG2, &saved[6]);
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &saved[7]);
  device->GetRenderState(D3DRS_SRCBLEND, &saved[8]);
  device->GetRenderState(D3DRS_DESTBLEND, &saved[9]);
  device->GetFVF(&saved[10]);
  device->SetTexture(0, m_texture);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(kBitmapFvf);
  hr = device->BeginScene();
  if (SUCCEEDED(hr)) {
    hr = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(BitmapVertex));
    device->EndScene();
  }
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, saved[0]);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, saved[1]);
  device->SetTextureStageState(0, D3DTSS_COLOROP, saved[2]);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, saved[3]);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, saved[4]);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, saved[5]);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, saved[6]);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, saved[7]);
  device->SetRenderState(D3DRS_SRCBLEND, saved[8]);
  device->SetRenderState(D3DRS_DESTBLEND, saved[9]);
  device->SetFVF(saved[10]);
  device->SetTexture(0, savedTexture);
  // GetTexture added a reference, which is given back once the texture is bound again.
  if (savedTexture) savedTexture->Release();
  return hr;
}

}  // namespace qmv::platform::dshow
