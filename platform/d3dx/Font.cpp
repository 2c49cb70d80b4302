// Fonts: text laid out and drawn by the GDI font engine into a bitmap, the
// bitmap's coverage made the alpha of a texture, and the texture drawn as a
// sprite in the text's colour. Textures of text drawn lately are kept.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <tuple>

#include "platform/d3dx/D3DX.h"
#include "platform/gdi/userdraw.h"
#include "platform/text/nls.h"

namespace qmv::platform::d3dx {
namespace {

// Layout flags that shape the text itself rather than its place.
constexpr DWORD kShapeFlags = DT_CENTER | DT_RIGHT | DT_WORDBREAK | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX |
                              DT_EXTERNALLEADING | DT_RTLREADING | DT_TABSTOP;
// Upper bound of CFont::m_textures. Reaching it empties the whole map, not just the oldest entry.
constexpr std::size_t kKeptTextures = 256;

// A font that owns a GDI font and a memory DC with that font selected. DrawTextW measures a string
// with GDI, gets its white texture from Render and hands it to a sprite, which tints it. DrawTextA
// converts and forwards to DrawTextW. The DC and the texture map are shared state, guarded by
// m_lock while text is measured or drawn.
class CFont final : public CDeviceObject<ID3DXFont> {
 public:
  CFont(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc) : CDeviceObject(device), m_desc(desc) {}

  // Creates the GDI objects and has to succeed before any other method is used. On failure a
  // handle may already exist; the destructor copes with either one missing.
  bool Open() {
    LOGFONTW font{};
    font.lfHeight = m_desc.Height;
    font.lfWidth = static_cast<LONG>(m_desc.Width);
    font.lfWeight = static_cast<LONG>(m_desc.Weight);
    font.lfItalic = m_desc.Italic ? 1 : 0;
    font.lfCharSet = m_desc.CharSet;
    font.lfOutPrecision = m_desc.OutputPrecision;
    font.lfQuality = m_desc.Quality;
    font.lfPitchAndFamily = m_desc.PitchAndFamily;
    std::memcpy(font.lfFaceName, m_desc.FaceName, sizeof font.lfFaceName);
    // A face name that fills the whole array would otherwise reach GDI without a terminator.
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    m_font = CreateFontIndirectW(&font);
    m_dc = CreateCompatibleDC(nullptr);
    if (!m_font || !m_dc) return false;
    // The DC's original font is remembered because it must be selected back before m_font can be
    // deleted.
    m_oldFont = SelectObject(m_dc, m_font);
    return true;
  }

  STDMETHODIMP GetDescA(D3DXFONT_DESCA* pDesc) override {
    if (!pDesc) return D3DERR_INVALIDCALL;
    // The two descriptors have the same layout up to the face name, so everything before it is
    // copied as one block and the name alone is converted.
    std::memcpy(pDesc, &m_desc, offsetof(D3DXFONT_DESCA, FaceName));
    WideCharToMultiByte(CP_ACP, 0, m_desc.FaceName, -1, pDesc->FaceName, LF_FACESIZE, nullptr, nullptr);
    pDesc->FaceName[LF_FACESIZE - 1] = 0;
    return D3D_OK;
  }
  STDMETHODIMP GetDescW(D3DXFONT_DESCW* pDesc) override {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
  }
  STDMETHODIMP_(BOOL) GetTextMetricsW(TEXTMETRICW* pTextMetrics) override {
    if (!pTextMetrics) return FALSE;
    std::lock_guard guard(m_lock);
    return ::GetTextMetricsW(m_dc, pTextMetrics);
  }
  STDMETHODIMP_(HDC) GetDC() override { return m_dc; }
  // Text is drawn a string at a time, not from a glyph sheet.
  STDMETHODIMP GetGlyphData(UINT, IDirect3DTexture9** ppTexture, RECT*, POINT*) override {
    if (ppTexture) *ppTexture = nullptr;
    return E_NOTIMPL;
  }
  // Nothing to load ahead: strings are drawn, and kept, when first asked for.
  STDMETHODIMP PreloadCharacters(UINT First, UINT Last) override { return First <= Last ? D3D_OK : D3DERR_INVALIDCALL; }
  STDMETHODIMP PreloadGlyphs(UINT First, UINT Last) override { return First <= Last ? D3D_OK : D3DERR_INVALIDCALL; }
  STDMETHODIMP PreloadTextA(LPCSTR pString, INT) override { return pString ? D3D_OK : D3DERR_INVALIDCALL; }
  STDMETHODIMP PreloadTextW(LPCWSTR pString, INT) override { return pString ? D3D_OK : D3DERR_INVALIDCALL; }
  STDMETHODIMP_(INT)
  DrawTextA(ID3DXSprite* pSprite, LPCSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) override {
    if (!pString) return 0;
    const int bytes = Count < 0 ? static_cast<int>(std::strlen(pString)) : Count;
    // One wide character per byte is enough room, since the conversion yields at most one UTF-16
    // unit for each input byte. If it fails, made is 0 and DrawTextW returns 0 for the empty text.
    std::wstring wide(static_cast<std::size_t>(bytes) + 1, L'\0');
    const int made = MultiByteToWideChar(CP_ACP, 0, pString, bytes, wide.data(), bytes + 1);
    return DrawTextW(pSprite, wide.c_str(), made, pRect, Format, Color);
  }
  STDMETHODIMP_(INT)
  DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) override;
  // The text textures live in the managed pool, which Direct3D restores by itself after a reset,
  // so there is nothing to free or rebuild here.
  STDMETHODIMP OnLostDevice() override { return D3D_OK; }
  STDMETHODIMP OnResetDevice() override { return D3D_OK; }

 private:
  // One kept texture. The map owns one reference to it, which ForgetTextures gives back.
  struct Drawn {
    IDirect3DTexture9* texture;
    int width, height;
  };

  // The order matters: the old font goes back into the DC, then the DC is deleted, and only then
  // is m_font no longer selected anywhere and free to be deleted.
  ~CFont() {
    ForgetTextures();
    if (m_dc) {
      if (m_oldFont) SelectObject(m_dc, m_oldFont);
      DeleteDC(m_dc);
    }
    if (m_font) DeleteObject(m_font);
  }

  void ForgetTextures() {
    for (auto& [key, drawn] : m_textures) drawn.texture->Release();
    m_textures.clear();
  }

  // The text drawn white into a texture whose alpha is its coverage.
  IDirect3DTexture9* Render(const std::wstring& text, int width, int height, DWORD shape);

  D3DXFONT_DESCW m_desc;
  HFONT m_font = nullptr;
  HDC m_dc = nullptr;
  HGDIOBJ m_oldFont = nullptr;
  std::mutex m_lock;
  // Keyed by text, width, height and shape flags. Colour is not part of the key because the
  // textures are white and get their colour when drawn, so one entry serves every colour.
  std::map<std::tuple<std::wstring, int, int, DWORD>, Drawn> m_textures;
};

// Must be called with m_lock held, as it uses the shared DC and map. The map keeps ownership of
// the returned texture: the caller does not release it, and it may go away at a later call that
// empties the map. Returns null if the bitmap or texture cannot be made, and nothing is kept then.
IDirect3DTexture9* CFont::Render(const std::wstring& text, int width, int height, DWORD shape) {
  const auto key = std::make_tuple(text, width, height, shape);
  const auto found = m_textures.find(key);
  if (found != m_textures.end()) return found->second.texture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so row y starts at y * width * 4 and matches the
  // row order of the texture. At 32 bits a pixel the rows need no padding.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return nullptr;
  std::memset(bits, 0, static_cast<std::size_t>(width) * height * 4);
  HGDIOBJ old = SelectObject(m_dc, bitmap);
  // White text on a zeroed bitmap leaves the glyph coverage itself in each colour channel.
  SetTextColor(m_dc, RGB(255, 255, 255));
  SetBkMode(m_dc, TRANSPARENT);
  RECT box{0, 0, width, height};
  ::DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &box, shape | DT_NOCLIP);
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = m_device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, &texture, nullptr);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(hr)) hr = texture->LockRect(0, &locked, nullptr, 0);
  if (SUCCEEDED(hr)) {
    for (int y = 0; y < height; ++y) {
      const auto* from = static_cast<const std::uint8_t*>(bits) + static_cast<std::size_t>(y) * width * 4;
      // The texture's row pitch is the driver's choice and may be larger than width * 4, so each
      // target row is found through Pitch.
      auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < width; ++x) {
        // Coverage is the brightest channel (sub-pixel quality gives three).
        const std::uint32_t a = std::max({from[4 * x], from[4 * x + 1], from[4 * x + 2]});
        // The colour stays white and only alpha varies: bytes 0, 128, 200 give a = 200 and the
        // pixel 0xC8FFFFFF. Multiplying by the sprite's colour then gives the text's colour at
        // that coverage.
        to[x] = a << 24 | 0xFFFFFF;
      }
    }
    texture->UnlockRect(0);
  }
  // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
  // first.
  SelectObject(m_dc, old);
  DeleteObject(bitmap);
  if (FAILED(hr)) {
    if (texture) texture->Release();
    return nullptr;
  }
  // Emptying comes before inserting, so the new texture survives and the map never holds more than
  // kKeptTextures entries.
  if (m_textures.size() >= kKeptTextures) ForgetTextures();
  m_textures.emplace(key, Drawn{texture, width, height});
  return texture;
}

STDMETHODIMP_(INT)
CFont::DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) {
  if (!pString) return 0;
  const std::wstring text(pString, Count < 0 ? std::wcslen(pString) : static_cast<std::size_t>(Count));
  if (text.empty()) return 0;
  // Without a rectangle the text starts at the origin, unclipped.
  RECT place = pRect ? *pRect : RECT{0, 0, 0, 0};
  if (!pRect) Format |= DT_NOCLIP;
  // Only flags that change the rendered pixels go into the key. Vertical placement and clipping
  // are worked out below, so the same text drawn elsewhere can reuse its texture.
  const DWORD shape = Format & kShapeFlags;
  std::lock_guard guard(m_lock);
  RECT measured = place;
  if (!(Format & DT_WORDBREAK)) measured.right = measured.left;  // as wide as the text needs
  ::DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &measured, shape | DT_CALCRECT);
  // The measured size becomes the texture's size, so the texture holds the text alone and not the
  // whole rectangle.
  const int width = measured.right - measured.left, height = measured.bottom - measured.top;
  // A pure measuring call: the rectangle is resized from its top left corner and nothing is drawn.
  if (Format & DT_CALCRECT) {
    if (pRect) {
      pRect->right = pRect->left + width;
      pRect->bottom = pRect->top + height;
    }
    return height;
  }
  if (width <= 0 || height <= 0) return 0;
  LONG x = place.left, y = place.top;
  // With a rectangle from 10 to 110 and text 40 wide, centring gives x = 10 + (100 - 40) / 2 = 40
  // and right alignment gives 110 - 40 = 70. If both flags are set, the right alignment wins
  // because it is applied last.
  if (Format & DT_CENTER) x = place.left + (place.right - place.left - width) / 2;
  if (Format & DT_RIGHT) x = place.right - width;
  if ((Format & DT_VCENTER) && (Format & DT_SINGLELINE)) y = place.top + (place.bottom - place.top - height) / 2;
  if (Format & DT_BOTTOM) y = place.bottom - height;
  IDirect3DTexture9* texture = Render(text, width, height, shape);
  if (!texture) return 0;
  // The part inside the rectangle, unless drawing is not clipped.
  RECT source{0, 0, width, height};
  if (!(Format & DT_NOCLIP)) {
    // Source coordinates are relative to the text's own corner. Text 60 wide centred in 10 to 50
    // starts at x = 0, so columns 10 to 50 of the texture remain and are drawn at 0 + 10 = 10.
    source.left = std::max<LONG>(0, place.left - x);
    source.top = std::max<LONG>(0, place.top - y);
    source.right = std::min<LONG>(width, place.right - x);
    source.bottom = std::min<LONG>(height, place.bottom - y);
    // Text lying wholly outside the rectangle still reports its height, as that is not a failure.
    if (source.left >= source.right || source.top >= source.bottom) return height;
  }
  const D3DXVECTOR3 position{static_cast<float>(x + source.left), static_cast<float>(y + source.top), 0.0f};
  HRESULT hr = D3D_OK;
  if (pSprite) {
    hr = pSprite->Draw(texture, &source, nullptr, &position, Color);
  } else {
    // Without a caller's sprite a temporary one draws this single quad. Its End flushes the quad
    // and restores the device states.
    ID3DXSprite* own = nullptr;
    hr = CreateSprite(m_device, &own);
    if (SUCCEEDED(hr)) hr = own->Begin(D3DXSPRITE_ALPHABLEND);
    if (SUCCEEDED(hr)) hr = own->Draw(texture, &source, nullptr, &position, Color);
    if (SUCCEEDED(hr)) hr = own->End();
    if (own) own->Release();
  }
  return SUCCEEDED(hr) ? height : 0;
}

}  // namespace

// Writes *font only on success; on failure the half-open object is released, and its destructor
// frees whatever handles were made.
HRESULT CreateFont(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, ID3DXFont** font) {
  CFont* made = new (std::nothrow) CFont(device, desc);
  if (!made) return E_OUTOFMEMORY;
  if (!made->Open()) {
    made->Release();
    return D3DERR_INVALIDCALL;
  }
  *font = made;
  return D3D_OK;
}

}  // namespace qmv::platform::d3dx
